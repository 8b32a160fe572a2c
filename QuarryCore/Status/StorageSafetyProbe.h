#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Status/LaunchAgentStatus.h"
#include "QuarryCore/Workflow/MonitorStoreLoadState.h"

namespace quarry {

// What the doctor needs to know about local storage.
struct StorageSafetyProbe {
    MonitorStoreLoadState monitorStoreLoadState;
    bool appVersionStateReadable;
    bool appVersionStateWritable;
    bool backupCurrent;
    LaunchAgentStatus backgroundHuntAgent;
    LaunchAgentStatus monitorLaunchdAgent;
    // Why the monitor store cannot be read, and what fits that cause (free space, a writable
    // folder, the backup to restore it from); absent while it reads.
    std::optional<std::string> monitorStoreProblem = std::nullopt;
    std::optional<std::string> monitorStoreAdvice = std::nullopt;

    bool operator==(const StorageSafetyProbe&) const = default;
};
QY_RECORD(StorageSafetyProbe, monitorStoreLoadState, appVersionStateReadable,
          appVersionStateWritable, backupCurrent, backgroundHuntAgent, monitorLaunchdAgent,
          monitorStoreProblem, monitorStoreAdvice)

} // namespace quarry
