#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Contracts/AgentNextAction.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// `degraded` exists for other reports; the hello evaluation never produces it.
QY_ENUM(CapabilityStatus, (ready, "ready"), (blocked, "blocked"), (unknown, "unknown"),
        (degraded, "degraded"))

struct CapabilityVerdict {
    CapabilityStatus status = CapabilityStatus::unknown;
    std::string reason;
    std::optional<AgentNextAction> nextAction;
    bool operator==(const CapabilityVerdict&) const = default;
};
QY_RECORD(CapabilityVerdict, status, reason, nextAction)

// One verdict per capability.
struct CapabilityMap {
    CapabilityVerdict searchX;
    CapabilityVerdict monitorRuns;
    CapabilityVerdict warmGrok;
    bool operator==(const CapabilityMap&) const = default;
};
QY_RECORD(CapabilityMap, searchX, monitorRuns, warmGrok)

} // namespace quarry
