#pragma once

#include <memory>
#include <vector>

#include "QuarryCore/Contracts/BackendToolDescriptor.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/Timestamp.h"

namespace quarry {

struct QuarryBackendConfiguration;

// The services behind the facade, one per area, each in its own header.
class GrokService;
class LeadService;
class MonitorService;
class ReadinessService;
class ReplyService;

// The one handle through which the front ends perform every product operation. A small value
// over one shared, immutable set of parts: copies share every store, cache, scheduler and warm
// Grok worker. It hands out the service of each area (MonitorService.h and its siblings), whose
// operations block, may be called from any thread and report failures inside their results; a
// service refers to the backend that handed it out, so it is used while that backend lives.
class QuarryBackend {
public:
    // The shared parts, built once by the constructor and never changed (QuarryBackendParts.h).
    struct Parts;

    // Never fails and never throws; reads the cache and schedule files and the judge and reply
    // settings of the environment once. The required stores must be given
    // (QuarryBackendConfiguration.h).
    explicit QuarryBackend(QuarryBackendConfiguration configuration);

    // The contract registry's backend tool descriptors, unchanged.
    static std::vector<BackendToolDescriptor> toolDescriptors();

    Timestamp now() const;
    const QuarryEnvironment& environment() const { return environment_; }

    // Monitors and their runs, the feed and its post actions, schedules and refresh jobs, the
    // store's revision, exchange form and files.
    MonitorService monitors() const;
    // Leads and the inbox, lookups, bulk changes, the digest and triage.
    LeadService leads() const;
    // Replies, the voice, the identity and contacts.
    ReplyService replies() const;
    // Readiness, doctor, status, help, agent cards and audits.
    ReadinessService readiness() const;
    // Grok calls, health, preferences and sessions, the X API vault and the judge backends.
    GrokService grok() const;

private:
    // Tests read how the parts were wired (which file each store opened); no front end may.
    friend struct QuarryBackendInspection;
    QuarryEnvironment environment_;
    std::shared_ptr<const Parts> parts_;
};

} // namespace quarry
