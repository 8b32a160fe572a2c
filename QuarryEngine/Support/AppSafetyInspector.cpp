/*
 * Gathers the state of the lead store, the app-version record and the two background agents into
 * one result for a caller to show. Both entry points inspect the store first and treat a failed
 * load as the sign that it needs recovery. storageProbe then opens the store again to learn the
 * message and cause, and picks advice by comparing the damaged file with its backups. appStatus
 * instead weighs the version record against the running version to decide whether an update notice
 * is due.
 */
#include "QuarryEngine/Support/AppSafetyInspector.h"

#include "QuarryEngine/Store/AppUpdateCoordinator.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Support/LaunchAgentInspector.h"

namespace quarry {

namespace {

namespace fs = std::filesystem;

// The copy of the store under Backups/ that holds the most monitors, and how many.
std::optional<std::pair<fs::path, std::size_t>> fullestBackup(const fs::path& root) {
    // Stays empty when Backups/ is missing, since the iterator's error ends the loop before its
    // first pass.
    std::optional<std::pair<fs::path, std::size_t>> best;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root / "Backups", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename() != "monitor-store.sqlite" || !it->is_regular_file(ec)) continue;
        const auto ids = LeadStoreDatabase::monitorIds(it->path());
        // A copy whose ids cannot be read is passed over, and on a tie the copy found first stays.
        if (ids && (!best || ids->size() > best->second)) best.emplace(it->path(), ids->size());
    }
    return best;
}

// What to do about a store that cannot be read, fitting the cause: a damaged file is restored
// only from a backup that holds more than it does, which is named.
std::string adviceFor(const fs::path& root, LeadStore& store, const ErrorEnvelope& failure) {
    // Only damage calls for a restore; for other causes the failure's own advice is used, or a
    // general line when it has none.
    if (store.failureCause() != StoreReadCause::damaged)
        return failure.agentAction.value_or("Run `quarryctl doctor` again once it is mended.");
    const fs::path database = store.filePath();
    // A store whose ids cannot be read at all counts as holding 0 monitors, so a backup with a
    // single one already beats it.
    const std::size_t held =
        LeadStoreDatabase::monitorIds(database).value_or(std::vector<std::string>{}).size();
    const auto backup = fullestBackup(root);
    // With 3 monitors readable in the damaged store, a backup of 3 is not offered, while one of 5
    // is.
    if (!backup || backup->second <= held)
        return "No backup holds more than the damaged store (" + std::to_string(held) +
               " monitors readable); keep " + database.string() +
               " as it is and repair it with SQLite's recovery, or keep it for help.";
    return "Restore " + database.filename().string() + " from " + backup->first.string() +
           " (it holds " + std::to_string(backup->second) + " monitors, the damaged store " +
           std::to_string(held) +
           "): move the damaged file and its -wal and -shm aside, copy the backup in its place, "
           "then relaunch.";
}

} // namespace

StorageSafetyProbe AppSafetyInspector::storageProbe(const std::filesystem::path& root,
                                                    const std::filesystem::path& home,
                                                    const AppVersionInfo& versionInfo) {
    const MonitorStoreLoadState loadState = LeadStore::inspectLoadState(root);
    AppUpdateCoordinator coordinator(root, versionInfo);
    const bool readable = coordinator.stateReadable();
    const bool writable = coordinator.stateWritable();
    // The fields are filled by position, and several neighbours share a type, so a swapped pair
    // would still compile. The background hunt's status goes before the monitor runner's.
    StorageSafetyProbe probe{
        loadState,
        readable,
        writable,
        !isFailed(loadState),
        LaunchAgentInspector::status(LaunchAgentInspector::backgroundHuntPlistPath(home)),
        LaunchAgentInspector::status(LaunchAgentInspector::monitorRunnerPlistPath(home)),
    };
    if (isFailed(loadState)) {
        // This store gets no pre-rewrite hook and a change notice that does nothing, so looking at
        // it starts no backup and wakes no other process.
        LeadStore store(root, {}, [] {});
        // Read whole, as the check above did: a row that does not decode is found too.
        (void)store.loadState();
        if (auto failure = store.readFailure()) {
            probe.monitorStoreProblem = failure->message;
            probe.monitorStoreAdvice = adviceFor(root, store, *failure);
        }
    }
    return probe;
}

AppStatusResult AppSafetyInspector::appStatus(const std::filesystem::path& root,
                                              const std::filesystem::path& home,
                                              const AppVersionInfo& versionInfo) {
    const MonitorStoreLoadState loadState = LeadStore::inspectLoadState(root);
    const bool failed = isFailed(loadState);
    AppUpdateCoordinator coordinator(root, versionInfo);
    const AppVersionState state = coordinator.currentState();

    // No record of a last seen version counts as a match, so a first launch brings no notice. A
    // missing acknowledgement, in contrast, counts as not acknowledged.
    const bool seenMatch = !state.lastSeenMacApp || state.lastSeenMacApp->matches(versionInfo);
    const bool acknowledgedMatch =
        state.lastAcknowledgedMacApp && state.lastAcknowledgedMacApp->matches(versionInfo);
    // With another version last seen and none acknowledged, the Mac app gets the notice; a failed
    // store holds it back, as does an acknowledgement of the running version.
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
