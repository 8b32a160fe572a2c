#include "QuarryEngine/Support/AppSafetyInspector.h"

#include "QuarryEngine/Store/AppUpdateCoordinator.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Support/LaunchAgentInspector.h"

namespace quarry {

StorageSafetyProbe AppSafetyInspector::storageProbe(const std::filesystem::path& root,
                                                    const std::filesystem::path& home,
                                                    const AppVersionInfo& versionInfo) {
    const MonitorStoreLoadState loadState = LeadStore::inspectLoadState(root);
    AppUpdateCoordinator coordinator(root, versionInfo);
    const bool readable = coordinator.stateReadable();
    const bool writable = coordinator.stateWritable();
    return StorageSafetyProbe{
        loadState,
        readable,
        writable,
        !isFailed(loadState),
        LaunchAgentInspector::status(LaunchAgentInspector::backgroundHuntPlistPath(home)),
        LaunchAgentInspector::status(LaunchAgentInspector::monitorRunnerPlistPath(home)),
    };
}

AppStatusResult AppSafetyInspector::appStatus(const std::filesystem::path& root,
                                              const std::filesystem::path& home,
                                              const AppVersionInfo& versionInfo) {
    const MonitorStoreLoadState loadState = LeadStore::inspectLoadState(root);
    const bool failed = isFailed(loadState);
    AppUpdateCoordinator coordinator(root, versionInfo);
    const AppVersionState state = coordinator.currentState();

    const bool seenMatch = !state.lastSeenMacApp || state.lastSeenMacApp->matches(versionInfo);
    const bool acknowledgedMatch =
        state.lastAcknowledgedMacApp && state.lastAcknowledgedMacApp->matches(versionInfo);
    const bool updateNoticeDue = versionInfo.clientKind == AppClientKind::macApp && !seenMatch &&
                                 !acknowledgedMatch && !failed;

    return AppStatusResult{
        1,
        versionInfo,
        loadState,
        !failed,
        state.lastSeenMacApp,
        state.lastAcknowledgedMacApp,
        updateNoticeDue,
        coordinator.hasBackupForCurrentVersion(),
        static_cast<std::int64_t>(coordinator.backupCount()),
        coordinator.stateReadable(),
        LaunchAgentInspector::status(LaunchAgentInspector::backgroundHuntPlistPath(home)),
        LaunchAgentInspector::status(LaunchAgentInspector::monitorRunnerPlistPath(home)),
        failed ? std::optional<ErrorEnvelope>(ErrorEnvelope::fromCatalog("STORAGE_NEEDS_RECOVERY"))
               : std::nullopt,
    };
}

} // namespace quarry
