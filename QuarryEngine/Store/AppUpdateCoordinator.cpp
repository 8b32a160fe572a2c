#include "QuarryEngine/Store/AppUpdateCoordinator.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <system_error>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Store/GuardedStoreFile.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"

namespace quarry {
namespace fs = std::filesystem;

namespace {

constexpr const char* appUpdatesFolder = "Backups/app-updates/";
// Names tried for a backup folder or a set-aside ledger before giving up.
constexpr int maxNameAttempts = 100;

// A version-build folder name read back from the ledger is used for deletion only when it is
// one plain path component, so that a damaged ledger cannot aim the pruning elsewhere.
bool isSingleComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

AppUpdateCoordinator::AppUpdateCoordinator(fs::path root, AppVersionInfo versionInfo, Clock clock)
    : root_(std::move(root)), versionInfo_(std::move(versionInfo)), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return Timestamp::now(); };
}

std::string AppUpdateCoordinator::buildTag() const {
    if (versionInfo_.build) return *versionInfo_.build;
    if (versionInfo_.clientKind == AppClientKind::macApp) return "0";
    return std::string(rawValue(versionInfo_.clientKind));
}

std::string AppUpdateCoordinator::rootPath() const {
    std::string path = root_.string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string AppUpdateCoordinator::currentKey() const {
    return rootPath() + "::" + versionInfo_.version + "::" + buildTag();
}

fs::path AppUpdateCoordinator::statePath() const {
    return root_ / "Settings" / "app-version.json";
}

std::string AppUpdateCoordinator::backupTimestamp(Timestamp at) {
    std::time_t seconds = static_cast<std::time_t>(at.floorSeconds());
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H-%M-%SZ", &tm);
    return buffer;
}

AppUpdateCoordinator::PreRewriteHook
AppUpdateCoordinator::preRewriteHook(std::string storeId, std::string sourceRelativePath) {
    std::shared_ptr<AppUpdateCoordinator> keepAlive = weak_from_this().lock();
    return [this, keepAlive, storeId = std::move(storeId),
            sourceRelativePath = std::move(sourceRelativePath)]() {
        return ensureBackupBeforeRewrite(storeId, sourceRelativePath);
    };
}

AppVersionState AppUpdateCoordinator::readState() const {
    auto read = Files::read(statePath());
    if (!read.ok()) return AppVersionState::fresh();
    return CoreJSON::tryDecode<AppVersionState>(read.bytes).value_or(AppVersionState::fresh());
}

std::optional<AppVersionState> AppUpdateCoordinator::readStateForChange() const {
    const fs::path path = statePath();
    auto read = Files::read(path);
    if (read.status == FileReadResult::Status::missing) return AppVersionState::fresh();
    // A file where the Settings folder should be: there is no ledger, and none can be written.
    if (!read.ok() && read.error && read.error->code == ENOTDIR) return AppVersionState::fresh();
    if (read.ok()) {
        if (auto state = CoreJSON::tryDecode<AppVersionState>(read.bytes)) return state;
    }
    // Kept aside for whoever wants to recover it; the fresh ledger never replaces it.
    const std::string stem = path.filename().string() + ".unreadable-" + backupTimestamp(clock_());
    for (int n = 1; n <= maxNameAttempts; ++n) {
        const fs::path aside =
            path.parent_path() / (n == 1 ? stem : stem + "-" + std::to_string(n));
        if (Files::exists(aside) || Files::isSymlink(aside)) continue;
        std::error_code ec;
        fs::rename(path, aside, ec);
        if (ec) return std::nullopt;
        return AppVersionState::fresh();
    }
    return std::nullopt;
}

bool AppUpdateCoordinator::writeState(const AppVersionState& state) const {
    std::error_code ec;
    fs::create_directories(root_ / "Settings", ec);
    if (ec) return false;
    std::string bytes;
    try {
        bytes = CoreJSON::encode(state);
    } catch (...) {
        return false;
    }
    // Replaced but perhaps not yet durable counts as written: every reader sees it.
    auto written = Files::writeAtomically(statePath(), bytes);
    return written || written.error().targetReplaced;
}

std::optional<std::string>
AppUpdateCoordinator::ensureBackupBeforeRewrite(const std::string& storeId,
                                                const std::string& sourceRelativePath) {
    std::lock_guard guard(lock_);
    const fs::path source = root_ / sourceRelativePath;
    if (!Files::exists(source)) return std::nullopt;

    // Read, change and write of the ledger under its lock, so that two processes never lose
    // each other's records.
    auto held = guardedfile::lock(statePath());
    if (!held.ok()) return std::string(backupFailedCode);
    std::optional<AppVersionState> read = readStateForChange();
    if (!read) return std::string(backupFailedCode);
    AppVersionState state = std::move(*read);
    const std::string key = currentKey();
    for (const auto& record : state.monitorStoreBackups)
        if (record.tupleKey() == key && record.storeId == storeId) return std::nullopt;

    const Timestamp now = clock_();
    const std::string folder =
        std::string(appUpdatesFolder) + versionInfo_.version + "-" + buildTag() + "/";
    // Two backups within one second get distinct folders ("<stamp>-2" and on).
    std::string relative;
    bool copied = false;
    for (int n = 1; n <= maxNameAttempts && !copied; ++n) {
        const std::string stamp = backupTimestamp(now) + (n == 1 ? "" : "-" + std::to_string(n));
        relative = folder + stamp + "/" + sourceRelativePath;
        const fs::path destination = root_ / relative;
        std::error_code ec;
        fs::create_directories(destination.parent_path(), ec);
        if (ec) return std::string(backupFailedCode);
        if (source.extension() == ".sqlite") {
            // A database is copied through SQLite, so that its log's last writes come along and
            // a writer at work meanwhile leaves a consistent copy.
            if (Files::exists(destination) || Files::isSymlink(destination)) continue;
            if (!LeadStoreDatabase::backup(source, destination).ok())
                return std::string(backupFailedCode);
            copied = true;
            continue;
        }
        auto copy = Files::copyExclusive(source, destination);
        if (copy)
            copied = true;
        else if (copy.error().code != EEXIST)
            return std::string(backupFailedCode);
    }
    if (!copied) return std::string(backupFailedCode);
    std::error_code ec;

    state.monitorStoreBackups.push_back(MonitorStoreBackupRecord{
        rootPath(), versionInfo_.version, buildTag(), storeId, sourceRelativePath, relative, now});
    std::vector<std::string> dropped;
    state = pruneRetention(std::move(state), dropped);
    // Without its record the copy would be taken again before every write.
    if (!writeState(state)) {
        fs::remove(root_ / relative, ec);
        return std::string(backupFailedCode);
    }
    // Removed only once the ledger no longer names them.
    for (const auto& name : dropped) fs::remove_all(root_ / appUpdatesFolder / name, ec);
    return std::nullopt;
}

AppVersionState AppUpdateCoordinator::pruneRetention(AppVersionState state,
                                                     std::vector<std::string>& dropped) const {
    // Folder keys in order of first appearance, each with its newest backup time.
    std::vector<std::string> keys;
    std::map<std::string, Timestamp> newest;
    for (const auto& record : state.monitorStoreBackups) {
        const std::string folderKey = record.version + "-" + record.build;
        auto [it, inserted] = newest.emplace(folderKey, record.createdAt);
        if (inserted)
            keys.push_back(folderKey);
        else
            it->second = std::max(it->second, record.createdAt);
    }
    if (keys.size() <= retainedVersionBuilds) return state;
    // Equal times keep their ledger order, so the older entry of a tie goes first.
    std::stable_sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) {
        return newest[a] > newest[b];
    });
    std::vector<std::string> kept(keys.begin(), keys.begin() + retainedVersionBuilds);
    for (std::size_t i = retainedVersionBuilds; i < keys.size(); ++i)
        if (isSingleComponent(keys[i])) dropped.push_back(keys[i]);
    std::erase_if(state.monitorStoreBackups, [&](const MonitorStoreBackupRecord& record) {
        return std::find(kept.begin(), kept.end(), record.version + "-" + record.build) ==
               kept.end();
    });
    return state;
}

AppVersionState AppUpdateCoordinator::currentState() {
    std::lock_guard guard(lock_);
    return readState();
}

bool AppUpdateCoordinator::hasBackupForCurrentVersion() {
    AppVersionState state = currentState();
    const std::string key = currentKey();
    return std::any_of(state.monitorStoreBackups.begin(), state.monitorStoreBackups.end(),
                       [&](const MonitorStoreBackupRecord& record) {
                           return record.tupleKey() == key && record.storeId == "monitor_store";
                       });
}

std::size_t AppUpdateCoordinator::backupCount() {
    return currentState().monitorStoreBackups.size();
}

bool AppUpdateCoordinator::stateReadable() const {
    auto read = Files::read(statePath());
    if (read.status == FileReadResult::Status::missing) return true;
    return read.ok() && CoreJSON::tryDecode<AppVersionState>(read.bytes).has_value();
}

bool AppUpdateCoordinator::stateWritable() const {
    std::error_code ec;
    fs::create_directories(root_ / "Settings", ec);
    return Files::isWritableDirectory(root_ / "Settings");
}

template <class Change> void AppUpdateCoordinator::changeState(Change change) {
    std::lock_guard guard(lock_);
    auto held = guardedfile::lock(statePath());
    if (!held.ok()) return;
    std::optional<AppVersionState> state = readStateForChange();
    if (!state || !change(*state)) return;
    writeState(*state);
}

void AppUpdateCoordinator::recordFirstInstallIfNeeded() {
    changeState([&](AppVersionState& state) {
        if (state.lastSeenMacApp) return false;
        state.lastSeenMacApp = AppVersionStamp{versionInfo_.version, versionInfo_.build, clock_()};
        return true;
    });
}

void AppUpdateCoordinator::recordAcknowledged() {
    changeState([&](AppVersionState& state) {
        AppVersionStamp stamp{versionInfo_.version, versionInfo_.build, clock_()};
        state.lastAcknowledgedMacApp = stamp;
        state.lastSeenMacApp = stamp;
        return true;
    });
}

} // namespace quarry
