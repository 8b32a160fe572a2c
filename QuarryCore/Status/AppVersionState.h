#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Status/AppVersionStamp.h"
#include "QuarryCore/Status/MonitorStoreBackupRecord.h"

namespace quarry {

// The content of Settings/app-version.json.
struct AppVersionState {
    std::int64_t schemaVersion;
    std::optional<AppVersionStamp> lastSeenMacApp;
    std::optional<AppVersionStamp> lastAcknowledgedMacApp;
    std::vector<MonitorStoreBackupRecord> monitorStoreBackups;

    // Schema 1, no stamps, no backups: what a missing or unreadable file reads as.
    static AppVersionState fresh() { return {1, std::nullopt, std::nullopt, {}}; }

    bool operator==(const AppVersionState&) const = default;
};
QY_RECORD(AppVersionState, schemaVersion, lastSeenMacApp, lastAcknowledgedMacApp,
          monitorStoreBackups)

} // namespace quarry
