#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

QY_ENUM(ActivityKind, (phaseChanged, "phaseChanged"), (legStarted, "legStarted"),
        (legProgress, "legProgress"), (legDone, "legDone"), (legFailed, "legFailed"))

// How much of a leg is done out of how much was asked for.
struct EventProgress {
    std::int64_t completed;
    std::int64_t total;

    bool operator==(const EventProgress&) const = default;
};
QY_RECORD(EventProgress, completed, total)

// One numbered entry of a job's or monitor run's activity ledger; identified by `seq`.
struct RunActivityEvent {
    // From 1 upward within its job or run.
    std::int64_t seq;
    Timestamp at;
    ActivityKind kind;
    std::optional<std::string> legKind;
    std::optional<std::string> scope;
    // One line: the phase name, or what the leg did.
    std::string detail;
    std::optional<std::string> query;
    std::optional<EventProgress> progress;

    std::int64_t id() const { return seq; }

    bool operator==(const RunActivityEvent&) const = default;
};
QY_RECORD(RunActivityEvent, seq, at, kind, legKind, scope, detail, query, progress)

} // namespace quarry
