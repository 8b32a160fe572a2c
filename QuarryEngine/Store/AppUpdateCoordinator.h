#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Status/AppVersionInfo.h"
#include "QuarryCore/Status/AppVersionState.h"

namespace quarry {

// Owns Settings/app-version.json and Backups/app-updates/ under a root: before a version and
// build of a client first rewrites a store file, the file as the earlier build left it is
// copied aside and recorded; the copies of the ten most recent version-build pairs are kept.
// Caches nothing: every operation reads the state file afresh. Changes to the state file are
// made under the lock beside it (re-read, change, write), so processes never lose each other's
// records; a backup whose record cannot be written counts as failed.
class AppUpdateCoordinator : public std::enable_shared_from_this<AppUpdateCoordinator> {
public:
    using Clock = std::function<Timestamp()>;
    using PreRewriteHook = std::function<std::optional<std::string>()>;

    static constexpr const char* backupFailedCode = "STORAGE_BACKUP_FAILED";
    static constexpr std::size_t retainedVersionBuilds = 10;

    // Touches no file. The clock stamps backups and versions (the system clock by default).
    AppUpdateCoordinator(std::filesystem::path root, AppVersionInfo versionInfo, Clock clock = {});

    const std::filesystem::path& root() const { return root_; }
    const AppVersionInfo& versionInfo() const { return versionInfo_; }

    // The build, else "0" for the desktop app, else the client kind's raw value.
    std::string buildTag() const;
    // Root path, "::", version, "::", build tag.
    std::string currentKey() const;

    // The hook a store calls before each rewrite of its file: nothing when it may write,
    // "STORAGE_BACKUP_FAILED" when it must not. It keeps the coordinator alive.
    PreRewriteHook preRewriteHook(std::string storeId, std::string sourceRelativePath);

    AppVersionState currentState();
    bool hasBackupForCurrentVersion();
    std::size_t backupCount();
    bool stateReadable() const;
    // Creates Settings when missing (ignoring failure) and says whether it can be written.
    bool stateWritable() const;
    void recordFirstInstallIfNeeded();
    void recordAcknowledged();

    std::optional<std::string> ensureBackupBeforeRewrite(const std::string& storeId,
                                                         const std::string& sourceRelativePath);

    // "2025-03-01T14-05-09Z"
    static std::string backupTimestamp(Timestamp at);

private:
    AppVersionState readState() const;
    // The ledger for changing, read under its lock: an unreadable one is first renamed aside
    // (".unreadable-<stamp>"), so it is never overwritten; none when that fails.
    std::optional<AppVersionState> readStateForChange() const;
    // `change` returns whether it changed the state; it is written only then.
    template <class Change> void changeState(Change change);
    // Drops the records of all but the ten newest version-build pairs; the folders to remove
    // once the ledger is written go to `dropped`.
    AppVersionState pruneRetention(AppVersionState state, std::vector<std::string>& dropped) const;
    bool writeState(const AppVersionState& state) const;
    std::string rootPath() const;
    std::filesystem::path statePath() const;

    std::filesystem::path root_;
    AppVersionInfo versionInfo_;
    Clock clock_;
    std::mutex lock_;
};

} // namespace quarry
