#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "QuarryCore/Run/RunActivityEvent.h"
#include "QuarryCore/Run/RunContext.h"
#include "QuarryCore/Run/RunLeg.h"
#include "QuarryCore/Run/RunPartial.h"
#include "QuarryCore/Run/RunRequest.h"
#include "QuarryCore/Run/RunResult.h"
#include "QuarryCore/Run/SurfaceKey.h"

namespace quarry {

// What refreshes one kind of surface. The refresh scheduler starts `execute` on a thread of its
// own, one call per job.
class SurfaceRunner {
public:
    // Both sinks may be called from any thread, any number of times, and return at once.
    using EventSink = std::function<void(RunActivityEvent)>;
    using PartialSink = std::function<void(RunPartial)>;

    virtual ~SurfaceRunner() = default;

    virtual SurfaceKind surfaceKind() const = 0;
    virtual std::string definitionHash(const RunContext& context) const = 0;
    virtual std::vector<RunLeg> plan(const RunRequest& request) const = 0;
    // Blocks until the run is done and cannot fail: a leg that goes wrong is reported as a
    // legFailed event. A stop request means the job was cancelled or timed out; the result
    // returned then is dropped, so the runner should return soon.
    virtual RunResult execute(const RunRequest& request, const EventSink& emit,
                              const PartialSink& emitPartial, std::stop_token stop) = 0;
};

} // namespace quarry
