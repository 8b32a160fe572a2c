/*
 * Gathers the app's health and version facts into one plain record, which QY_RECORD ties to JSON
 * by listing its fields.
 */
#pragma once

#include <cstdint>
#include <optional>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Status/AppVersionInfo.h"
#include "QuarryCore/Status/AppVersionStamp.h"
#include "QuarryCore/Status/LaunchAgentStatus.h"
#include "QuarryCore/Workflow/MonitorStoreLoadState.h"

namespace quarry {

// The app-status document: storage health, versions seen, backups and background agents.
struct AppStatusResult {
    // The numbers, flags and enums have no default, so a plain `AppStatusResult r;` leaves them
    // indeterminate; initialise with braces. Positional initialisers depend on the field order.
    std::int64_t schemaVersion;
    AppVersionInfo versionInfo;
    MonitorStoreLoadState monitorStoreLoadState;
    bool storageHealthy;
    std::optional<AppVersionStamp> lastSeenMacApp;
    std::optional<AppVersionStamp> lastAcknowledgedMacApp;
    bool updateNoticeDue;
    bool backupForCurrentVersion;
    std::int64_t backupCount;
    bool appVersionStateReadable;
    LaunchAgentStatus backgroundHuntAgent;
    LaunchAgentStatus monitorLaunchdAgent;
    std::optional<ErrorEnvelope> error;

    bool operator==(const AppStatusResult&) const = default;
};
// A new field must be added to this list as well, while the defaulted operator== picks it up by
// itself.
QY_RECORD(AppStatusResult, schemaVersion, versionInfo, monitorStoreLoadState, storageHealthy,
          lastSeenMacApp, lastAcknowledgedMacApp, updateNoticeDue, backupForCurrentVersion,
          backupCount, appVersionStateReadable, backgroundHuntAgent, monitorLaunchdAgent, error)

} // namespace quarry
