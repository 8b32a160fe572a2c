#pragma once

#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Workflow/MonitorFixChange.h"

namespace quarry {

// What a safe-fix call did with each issue code asked of it.
struct MonitorFixSafeResult {
    // The empty text when there was no monitor.
    std::string monitorId;
    bool dryRun;
    std::vector<std::string> applied;
    // Safe codes whose problem was already gone.
    std::vector<std::string> skipped;
    std::vector<std::string> needsOwner;
    // One per applied code, in the same order.
    std::vector<MonitorFixChange> changes;
    // The caller is to save the changed monitor (after the save: whether it was saved).
    bool persisted;
    bool operator==(const MonitorFixSafeResult&) const = default;
};
QY_RECORD(MonitorFixSafeResult, monitorId, dryRun, applied, skipped, needsOwner, changes, persisted)

} // namespace quarry
