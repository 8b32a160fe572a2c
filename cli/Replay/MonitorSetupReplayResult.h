#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "cli/Replay/MonitorSetupReplayCheck.h"
#include "cli/Replay/MonitorSetupReplayLane.h"

namespace quarry {

// The report of one monitor set-up replay: where it ran, both lanes, every check and the verdict.
struct MonitorSetupReplayResult {
    std::int64_t schemaVersion;
    std::string root;
    std::string productionSupportPath;
    bool usesTemporaryStore;
    bool externalCallsAttempted;
    std::int64_t externalCallCount;
    bool storeFileExists;
    MonitorSetupReplayLane cli;
    MonitorSetupReplayLane mcp;
    std::vector<MonitorSetupReplayCheck> checks;
    bool success;

    bool operator==(const MonitorSetupReplayResult&) const = default;
};
QY_RECORD(MonitorSetupReplayResult, schemaVersion, root, productionSupportPath, usesTemporaryStore,
          externalCallsAttempted, externalCallCount, storeFileExists, cli, mcp, checks, success)

} // namespace quarry
