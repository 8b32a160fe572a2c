#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

QY_ENUM(QueuePriority, (interactive, "interactive"), (background, "background"))
QY_ENUM(WorkUnitStatus, (ok, "ok"), (failed, "failed"), (timedOut, "timedOut"),
        (cancelled, "cancelled"))

// One prompt for the Grok work-unit queue, identified by `id`.
struct GrokWorkUnit {
    std::string id;
    std::string role; // a label copied to the result
    std::string prompt;
    std::filesystem::path cwd;
    // Counted from the moment the unit starts running, not from when it was queued.
    double timeoutSeconds = 0;
};

struct WorkUnitResult {
    std::string unitId;
    std::string role;
    WorkUnitStatus status = WorkUnitStatus::ok;
    std::optional<std::string> output; // for ok only
    std::optional<std::string> error;  // for failed and timedOut only
    bool operator==(const WorkUnitResult&) const = default;
};

} // namespace quarry
