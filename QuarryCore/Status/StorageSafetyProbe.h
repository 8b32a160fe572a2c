#pragma once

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

    bool operator==(const StorageSafetyProbe&) const = default;
};
QY_RECORD(StorageSafetyProbe, monitorStoreLoadState, appVersionStateReadable,
          appVersionStateWritable, backupCurrent, backgroundHuntAgent, monitorLaunchdAgent)

} // namespace quarry
