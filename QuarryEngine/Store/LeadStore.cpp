#include "QuarryEngine/Store/LeadStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/FreedMemory.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/StoreChangeBus.h"
#include "QuarryEngine/Store/AppUpdateCoordinator.h"
#include "QuarryEngine/Store/ImportedRecordRules.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"
#include "QuarryEngine/Store/StoreFileStamp.h"

namespace quarry {

namespace fs = std::filesystem;
using leadstore::isFailedState;

namespace {

bool isEmptyPayload(const LeadStorePayload& p) {
    return p.schemaVersion == LeadStorePayload::currentSchemaVersion && p.monitors.empty() &&
           p.runs.empty() && p.caughtPosts.empty() && p.leads.empty() &&
           p.accountOverlays.empty() && p.clientMutations.empty();
}

// Reads an open file in pieces at any offset, so that a decode never holds all of its bytes.
class FileChunks {
public:
    explicit FileChunks(int fd) : fd_(fd), buffer_(size) {}

    std::string_view operator()(std::uint64_t offset) {
        for (;;) {
            ssize_t n = ::pread(fd_, buffer_.data(), size, static_cast<off_t>(offset));
            if (n >= 0) return {buffer_.data(), static_cast<std::size_t>(n)};
            if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "read");
        }
    }

private:
    static constexpr std::size_t size = 1 << 16;
    int fd_;
    std::vector<char> buffer_;
};

} // namespace

// ---- construction ---------------------------------------------------------------------------

LeadStore::LeadStore(const fs::path& root, PreRewriteHook preRewriteHook)
    : LeadStore(root, std::move(preRewriteHook), ChangeNotifier{}) {
    // Called with the lock held, after the write: the notice names the revision written.
    changeNotifier_ = [this, root] { StoreChangeBus::notifyChanged(root, writtenRevision_); };
}

std::shared_ptr<LeadStore> LeadStore::production(const AppVersionInfo& versionInfo,
                                                 const fs::path& root) {
    auto coordinator = std::make_shared<AppUpdateCoordinator>(root, versionInfo);
    return std::make_shared<LeadStore>(
        root, coordinator->preRewriteHook("monitor_store", "Monitors/monitor-store.sqlite"));
}

LeadStore::LeadStore(const fs::path& root, PreRewriteHook preRewriteHook,
                     ChangeNotifier changeNotifier)
    : root_(root), filePath_(root / "Monitors" / "monitor-store.sqlite"),
      fileLockPath_(root / "Monitors" / ".monitor-store.lock"),
      loadState_(MonitorStoreLoadState::missingNewStore),
      preRewriteHook_(std::move(preRewriteHook)), changeNotifier_(std::move(changeNotifier)),
      exchangeFilePath_(root / "Monitors" / "monitor-store.json") {}

LeadStore::~LeadStore() = default;

LeadStore::ChangeNotifier LeadStore::defaultChangeNotifier(const fs::path& root) {
    // The channel belongs to the store's own root, which need not be the environment's.
    return [root] { StoreChangeBus::notifyChanged(root); };
}

// ---- loading --------------------------------------------------------------------------------

bool LeadStore::ExchangeFileStamp::operator==(const ExchangeFileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           sameFileTime(modified, o.modified) && sameFileTime(changed, o.changed);
}

LeadStore::LoadOutcome LeadStore::loadFile(const fs::path& file) {
    LoadOutcome out;
    // O_NONBLOCK keeps a FIFO at the path from hanging the open; it means nothing for files.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        out.state = (errno == ENOENT || errno == ENOTDIR) ? MonitorStoreLoadState::missingNewStore
                                                          : MonitorStoreLoadState::decodeFailed;
        return out;
    }
    struct ::stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.state = MonitorStoreLoadState::decodeFailed;
        return out;
    }
    out.decoded = true;
    out.file = ExchangeFileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    try {
        // A read error ends the decode like a malformed file.
        out.payload = CoreJSON::decodeStreamed<LeadStorePayload>(FileChunks(fd));
    } catch (...) {
        ::close(fd);
        out.payload = LeadStorePayload{};
        out.state = MonitorStoreLoadState::decodeFailed;
        return out;
    }
    ::close(fd);
    if (out.payload.schemaVersion > LeadStorePayload::currentSchemaVersion) {
        out.payload = LeadStorePayload{};
        out.state = MonitorStoreLoadState::unsupportedSchema;
        return out;
    }
    out.state = MonitorStoreLoadState::loaded;
    return out;
}

void LeadStore::adoptLocked(LeadStorePayload payload, MonitorStoreLoadState state) {
    payload_ = std::move(payload);
    derived_.reset();
    loadState_ = state;
    // Nothing is known of how the store came to hold what it does, unless it is the first
    // load after writes made in place up to exactly this revision.
    const bool ownWrites = !firstLoadDone_ && !history_.empty() &&
                           history_.back().revision == payload_.revision.value_or(0);
    firstLoadDone_ = true;
    if (!ownWrites) forgetHistoryLocked();
}

void LeadStore::loadExchangeFileLocked() {
    struct ::stat st {};
    const bool present = ::stat(exchangeFilePath_.c_str(), &st) == 0;
    if (!present || exchangeFileImportedLocked(st)) {
        if (present || (errno == ENOENT || errno == ENOTDIR)) {
            exchangeStamp_.reset();
            // Its records went into a database that is no longer there: told, never read again.
            struct ::stat imported {};
            const fs::path was = importedExchangeFilePath(root_);
            if (::stat(was.c_str(), &imported) == 0)
                noticeLocked(filePath_.string() + " is missing; " + was.string() +
                             " was converted into it before and is not read again, so the store "
                             "starts empty (`quarryctl store import " +
                             was.string() + "` brings its records back)");
            // A store that never had a file starts empty again (dropping a change whose write
            // failed); one that had a file keeps its copy so the next write restores it.
            if (loadState_ == MonitorStoreLoadState::missingNewStore && !isEmptyPayload(payload_)) {
                mutablePayloadLocked() = LeadStorePayload{};
                forgetHistoryLocked();
            }
            return;
        }
    }
    if (exchangeStamp_ && *exchangeStamp_ == ExchangeFileStamp{st.st_dev, st.st_ino, st.st_size,
                                                               st.st_mtim, st.st_ctim})
        return;
    LoadOutcome outcome = loadFile(exchangeFilePath_);
    if (outcome.decoded) ++fullDecodes_;
    // Removed between the stat and the open.
    if (outcome.state == MonitorStoreLoadState::missingNewStore) return loadExchangeFileLocked();
    adoptLocked(std::move(outcome.payload), outcome.state);
    if (isFailedState(outcome.state))
        failLoadLocked(outcome.state, StoreReadCause::damaged,
                       exchangeFilePath_.string() + " cannot be read");
    exchangeStamp_ = outcome.file;
}

void LeadStore::failLoadLocked(MonitorStoreLoadState state, StoreReadCause cause,
                               std::string problem) {
    loadState_ = state;
    loadCause_ = cause;
    loadProblem_ = std::move(problem);
}

void LeadStore::noticeLocked(std::string text) {
    if (!noticed_.insert(text).second) return;
    QYLog::shared().log("store", text);
    notices_.push_back(std::move(text));
}

std::vector<std::string> LeadStore::takeNotices() {
    std::lock_guard guard(lock_);
    return std::exchange(notices_, {});
}

fs::path LeadStore::importedExchangeFilePath(const fs::path& root) {
    return root / "Monitors" / "monitor-store.json.imported";
}

bool LeadStore::exchangeFileImportedLocked(const struct ::stat& stamp) {
    // Its imported name is a second link to the same file.
    struct ::stat imported {};
    return stamp.st_nlink > 1 && ::stat(importedExchangeFilePath(root_).c_str(), &imported) == 0 &&
           imported.st_dev == stamp.st_dev && imported.st_ino == stamp.st_ino;
}

void LeadStore::markExchangeFileImportedLocked() {
    const fs::path imported = importedExchangeFilePath(root_);
    struct ::stat st {};
    if (::stat(exchangeFilePath_.c_str(), &st) != 0) return;
    // The name goes to the newest file converted; an older one keeps a name of its own.
    if (!exchangeFileImportedLocked(st)) {
        struct ::stat before {};
        if (::lstat(imported.c_str(), &before) == 0) {
            const std::string stamp = AppUpdateCoordinator::backupTimestamp(Timestamp::now());
            ::rename(imported.c_str(), (imported.string() + "-" + stamp).c_str());
        }
        if (::link(exchangeFilePath_.c_str(), imported.c_str()) != 0) {
            QYLog::shared().log("store", "could not give " + exchangeFilePath_.string() +
                                             " its imported name: " + std::strerror(errno));
            return;
        }
    }
    ::unlink(exchangeFilePath_.c_str());
    if (int fd = ::open(filePath_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::optional<ErrorEnvelope> LeadStore::readFailure() {
    std::lock_guard guard(lock_);
    if (firstLoadDone_) {
        refreshLocked();
        return failureLocked();
    }
    // Opened, not read: a store of any size answers at once.
    auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
    switch (opened.status) {
    case LeadStoreDatabase::Status::unreadable:
    case LeadStoreDatabase::Status::unsupported: {
        const auto state = opened.status == LeadStoreDatabase::Status::unreadable
                               ? MonitorStoreLoadState::decodeFailed
                               : MonitorStoreLoadState::unsupportedSchema;
        exchangeStamp_.reset();
        adoptLocked(LeadStorePayload{}, state);
        failLoadLocked(state, opened.cause, std::move(opened.message));
        break;
    }
    case LeadStoreDatabase::Status::busy:
        busyLoad_ = true;
        stale_ = true;
        break;
    case LeadStoreDatabase::Status::missing:
        // The exchange file is the store then, read whole by any read: read now, and kept.
        opened.database.reset();
        refreshLocked();
        break;
    case LeadStoreDatabase::Status::ok:
        return std::nullopt;
    }
    return failureLocked();
}

StoreReadCause LeadStore::failureCause() {
    std::lock_guard guard(lock_);
    return busyLoad_ && !database_ && stale_ ? StoreReadCause::locked : loadCause_;
}

std::optional<ErrorEnvelope> LeadStore::failureSeen() {
    std::lock_guard guard(lock_);
    return failureLocked();
}

std::optional<ErrorEnvelope> LeadStore::failureLocked() {
    const bool busy = busyLoad_ && !database_ && stale_;
    if (!isFailedState(loadState_) && !busy) return std::nullopt;
    StoreReadCause cause = busy ? StoreReadCause::locked : loadCause_;
    std::string problem =
        busy ? filePath_.string() + " stayed locked by another program past the wait for it"
             : loadProblem_;
    if (loadState_ == MonitorStoreLoadState::unsupportedSchema && !busy) {
        cause = StoreReadCause::failed;
        if (problem.empty()) problem = unreadableFile() + " was written by a newer Quarry";
    }
    if (problem.empty()) problem = unreadableFile() + " cannot be read";
    const fs::path folder = filePath_.parent_path();
    std::string action;
    switch (cause) {
    case StoreReadCause::noSpace:
        action = "Free some space on the disk that holds " + root_.string() + ", then try again.";
        break;
    case StoreReadCause::readOnly:
        action = "Make " + folder.string() + " a folder Quarry can write, then try again.";
        break;
    case StoreReadCause::foreignLog:
        action = "Move " + filePath_.string() + "-wal and " + filePath_.string() +
                 "-shm aside (they belong to another copy of the store), then try again.";
        break;
    case StoreReadCause::locked:
        action = "Another program holds " + filePath_.string() +
                 " locked; end it or wait until it is done, then try again.";
        break;
    case StoreReadCause::damaged:
        action = "Run `quarryctl doctor`: it names a backup that holds more than the store, if "
                 "there is one; restore " +
                 filePath_.filename().string() + " only from such a backup.";
        break;
    default:
        action = loadState_ == MonitorStoreLoadState::unsupportedSchema
                     ? std::string("Use the newer Quarry that wrote the store.")
                     : std::string("Run `quarryctl doctor` to see what keeps the store from "
                                   "being read.");
        break;
    }
    auto envelope = ErrorEnvelope::fromCatalog(
        cause == StoreReadCause::locked ? "STORAGE_LOCK_FAILED" : "STORAGE_NEEDS_RECOVERY",
        "Monitor store cannot be read: " + problem + ".");
    envelope.agentAction = action;
    return envelope;
}

void LeadStore::loadLocked() {
    database_.reset();
    stale_ = false;
    seenDataVersion_ = -1;
    auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
    busyLoad_ = false;
    switch (opened.status) {
    case LeadStoreDatabase::Status::missing:
        return loadExchangeFileLocked();
    case LeadStoreDatabase::Status::unreadable:
        ++fullDecodes_;
        exchangeStamp_.reset();
        adoptLocked(LeadStorePayload{}, MonitorStoreLoadState::decodeFailed);
        return failLoadLocked(MonitorStoreLoadState::decodeFailed, opened.cause,
                              std::move(opened.message));
    case LeadStoreDatabase::Status::unsupported:
        exchangeStamp_.reset();
        adoptLocked(LeadStorePayload{}, MonitorStoreLoadState::unsupportedSchema);
        return failLoadLocked(MonitorStoreLoadState::unsupportedSchema, opened.cause,
                              std::move(opened.message));
    case LeadStoreDatabase::Status::busy:
        // Nothing is wrong with the database: answer from what is held and read it next time.
        stale_ = true;
        busyLoad_ = true;
        return;
    case LeadStoreDatabase::Status::ok:
        break;
    }
    exchangeStamp_.reset();
    const std::int64_t version = opened.database->dataVersion();
    auto loaded = opened.database->load();
    ++fullDecodes_;
    if (!loaded.ok() && loaded.error().busy) {
        stale_ = true;
        busyLoad_ = true;
        return;
    }
    if (!loaded.ok()) {
        adoptLocked(LeadStorePayload{}, MonitorStoreLoadState::decodeFailed);
        const auto& error = loaded.error();
        return failLoadLocked(MonitorStoreLoadState::decodeFailed,
                              error.cause == StoreReadCause::failed ? StoreReadCause::damaged
                                                                    : error.cause,
                              filePath_.string() + ": " + error.message);
    }
    adoptLocked(std::move(loaded).value(), MonitorStoreLoadState::loaded);
    database_ = std::move(opened.database);
    seenDataVersion_ = version;
}

void LeadStore::keepRowWriteLocked(LeadStoreChanges moved, std::int64_t revision) {
    lastWriteFailure_.reset();
    writtenRevision_ = revision;
    moved.revision = revision;
    moved.since = revision - 1;
    if (!history_.empty() && history_.back().revision != moved.since) history_.clear();
    if (history_.empty()) {
        historyIdCount_ = 0;
        historyFloor_ = moved.since;
    }
    rememberLocked(std::move(moved));
    if (changeNotifier_) changeNotifier_();
}

void LeadStore::rememberLocked(LeadStoreChanges changes) {
    const std::int64_t last = history_.empty() ? historyFloor_ : history_.back().revision;
    if (changes.since != last) {
        forgetHistoryLocked();
        historyFloor_ = changes.revision;
        return;
    }
    auto ids = [](const LeadStoreChanges& c) {
        return c.monitors.size() + c.runs.size() + c.caughtPosts.size() + c.leads.size() +
               c.accounts.size() + c.clientMutations.size();
    };
    historyIdCount_ += ids(changes);
    history_.push_back(std::move(changes));
    while (!history_.empty() &&
           (history_.size() > historyRevisions || historyIdCount_ > historyIds)) {
        historyIdCount_ -= ids(history_.front());
        historyFloor_ = history_.front().revision;
        history_.pop_front();
    }
}

void LeadStore::forgetHistoryLocked() {
    history_.clear();
    historyIdCount_ = 0;
    historyFloor_ = payload_.revision.value_or(0);
}

void LeadStore::refreshLocked() {
    if (isFailedState(loadState_)) {
        firstLoadDone_ = true;
        return;
    }
    if (database_ && !stale_ && database_->isFileAt(filePath_)) {
        // Read before the rows: a write after it is seen by the next refresh.
        const std::int64_t version = database_->dataVersion();
        if (version >= 0 && version == seenDataVersion_) return;
        // Another connection committed without moving the revision (not one of ours, which
        // always count): nothing tells what it changed.
        auto moved = database_->catchUp(payload_);
        if (moved && !moved->empty()) {
            seenDataVersion_ = version;
            derived_.reset();
            for (LeadStoreChanges& revision : *moved) rememberLocked(std::move(revision));
            return;
        }
    }
    loadLocked();
    firstLoadDone_ = true;
    returnFreedMemory();
}

LeadStorePayload& LeadStore::mutablePayloadLocked() {
    derived_.reset();
    return payload_;
}

LeadStore::Derived& LeadStore::derivedLocked() {
    if (!derived_) derived_ = std::make_unique<Derived>();
    return *derived_;
}

std::int64_t LeadStore::revision() {
    std::lock_guard guard(lock_);
    refreshLocked();
    return payload_.revision.value_or(0);
}

std::optional<LeadStoreChanges> LeadStore::changesSince(std::int64_t revision) {
    std::lock_guard guard(lock_);
    refreshLocked();
    if (isFailedState(loadState_)) return std::nullopt;
    const std::int64_t now = payload_.revision.value_or(0);
    if (revision > now || revision < historyFloor_) return std::nullopt;
    LeadStoreChanges out{revision, now};
    for (const LeadStoreChanges& moved : history_) {
        if (moved.revision <= revision) continue;
        out.monitors.insert(moved.monitors.begin(), moved.monitors.end());
        out.runs.insert(moved.runs.begin(), moved.runs.end());
        out.caughtPosts.insert(moved.caughtPosts.begin(), moved.caughtPosts.end());
        out.leads.insert(moved.leads.begin(), moved.leads.end());
        out.accounts.insert(moved.accounts.begin(), moved.accounts.end());
        out.clientMutations.insert(moved.clientMutations.begin(), moved.clientMutations.end());
    }
    return out;
}

MonitorStoreLoadState LeadStore::loadState() {
    std::lock_guard guard(lock_);
    // The first load happens on the first use, whichever it is.
    if (!firstLoadDone_) refreshLocked();
    return loadState_;
}

MonitorStoreLoadState LeadStore::reloadFromDisk() {
    std::lock_guard guard(lock_);
    exchangeStamp_.reset();
    loadLocked();
    return loadState_;
}

MonitorStoreLoadState LeadStore::inspectLoadState(const fs::path& root) {
    const MonitorStoreLoadState database =
        LeadStoreDatabase::inspect(root / "Monitors" / "monitor-store.sqlite");
    if (database != MonitorStoreLoadState::missingNewStore) return database;
    return loadFile(root / "Monitors" / "monitor-store.json").state;
}

std::optional<ErrorEnvelope> LeadStore::consumeLastWriteFailure() {
    std::lock_guard guard(lock_);
    auto failure = std::move(lastWriteFailure_);
    lastWriteFailure_.reset();
    return failure;
}

ErrorEnvelope LeadStore::storageLockFailed(const std::optional<std::string>& message) {
    std::string text = "Could not acquire monitor-store write lock";
    text += message ? ": " + *message : std::string(".");
    return ErrorEnvelope::fromCatalog("STORAGE_LOCK_FAILED", text);
}

std::string LeadStore::blockedReason(const std::string& reason, const fs::path& path) {
    if (auto problem = Files::folderProblem(path.parent_path())) return reason + ": " + *problem;
    return reason + " (" + path.string() + ")";
}

namespace {
constexpr std::string_view notSaved = "Could not save monitor store to disk. ";
}

ErrorEnvelope LeadStore::storageWriteFailed(const std::string& reason) {
    return ErrorEnvelope::fromCatalog("STORAGE_WRITE_FAILED", std::string(notSaved) + reason);
}

std::string LeadStore::failureReason(const ErrorEnvelope& error) {
    if (error.code == "STORAGE_WRITE_FAILED" && error.message.starts_with(notSaved))
        return error.message.substr(notSaved.size());
    return error.message;
}

// ---- writing --------------------------------------------------------------------------------

std::string LeadStore::unreadableFile() const {
    // The database when there is one (whatever is at its path), else the exchange file.
    struct ::stat st {};
    return (::lstat(filePath_.c_str(), &st) == 0 ? filePath_ : exchangeFilePath_).string();
}

Result<void> LeadStore::persistLocked() {
    auto fail = [&](ErrorEnvelope error) -> Result<void> {
        // The change lives in memory only; the next operation reads the store afresh.
        stale_ = true;
        exchangeStamp_.reset();
        lastWriteFailure_ = error;
        return error;
    };
    if (isFailedState(loadState_)) {
        // A refused change is dropped, so queries never show records that were not saved.
        mutablePayloadLocked() = LeadStorePayload{};
        return fail(ErrorEnvelope::fromCatalog(
            "STORAGE_NEEDS_RECOVERY",
            "Monitor store needs recovery; write blocked: " +
                (loadProblem_.empty() ? unreadableFile() + " cannot be read" : loadProblem_) +
                "."));
    }
    if (preRewriteHook_) {
        if (auto code = preRewriteHook_())
            return fail(
                ErrorEnvelope::fromCatalog(*code, "Pre-write backup failed; write aborted."));
    }
    std::error_code ec;
    fs::create_directories(filePath_.parent_path(), ec);
    if (ec)
        return fail(storageWriteFailed(blockedReason(FileError::describe(ec.value()), filePath_)));
    const std::optional<std::int64_t> previousRevision = payload_.revision;
    payload_.revision = payload_.revision.value_or(0) + 1;
    auto unwritten = [&](const std::string& message) {
        payload_.revision = previousRevision;
        forgetHistoryLocked();
        return fail(storageWriteFailed(message));
    };
    LeadStoreChanges moved = std::exchange(touched_, LeadStoreChanges{});
    if (database_) {
        if (auto written = database_->write(payload_, moved); !written.ok())
            return unwritten(written.error().message);
        // Writes go through a connection of their own, whose count the write leaves as it was;
        // no other writer came in between, as the write lock is held.
        seenDataVersion_ = database_->dataVersion();
    } else {
        // The first write of a store (or of one whose database was removed) writes it whole:
        // the exchange file's records, or the copy this store held.
        std::optional<LeadStoreDatabase::ImportedFile> imported;
        if (exchangeStamp_)
            imported = LeadStoreDatabase::ImportedFile{
                static_cast<std::int64_t>(exchangeStamp_->device),
                static_cast<std::int64_t>(exchangeStamp_->inode), exchangeStamp_->size,
                exchangeStamp_->modified.tv_sec * 1'000'000'000LL +
                    exchangeStamp_->modified.tv_nsec};
        if (auto created = LeadStoreDatabase::create(filePath_, payload_, imported); !created.ok())
            return unwritten(created.error().message);
        if (imported) {
            markExchangeFileImportedLocked();
            noticeLocked("converted " + exchangeFilePath_.string() + " into " + filePath_.string() +
                         "; the older file is kept as " + importedExchangeFilePath(root_).string() +
                         " and not read again");
        }
        auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
        exchangeStamp_.reset();
        if (opened.status == LeadStoreDatabase::Status::ok) {
            seenDataVersion_ = opened.database->dataVersion();
            database_ = std::move(opened.database);
        } else {
            // Written all the same; the next operation reads it afresh.
            stale_ = true;
        }
    }

    loadState_ = MonitorStoreLoadState::loaded;
    lastWriteFailure_.reset();
    moved.revision = payload_.revision.value_or(0);
    moved.since = moved.revision - 1;
    rememberLocked(moved);
    writtenRevision_ = payload_.revision;
    if (changeNotifier_) changeNotifier_();
    return Result<void>::success();
}

Result<void> LeadStore::saveEntry(const std::function<bool(LeadStorePayload&)>& store) {
    return withWriteFileLock([](const ErrorEnvelope& failure) -> Result<void> { return failure; },
                             [&] {
                                 // A store holding no copy yet writes the record's row alone.
                                 if (!firstLoadDone_)
                                     if (auto done = saveEntryInPlaceLocked(store))
                                         return std::move(*done);
                                 refreshLocked();
                                 // The payload is only read here; changing it goes through
                                 // mutablePayloadLocked so derived indexes are rebuilt.
                                 if (!store(payload_)) return Result<void>::success();
                                 mutablePayloadLocked();
                                 return persistLocked();
                             });
}

// ---- the exchange form ----------------------------------------------------------------------

Result<std::string> LeadStore::exportedJSON() {
    std::lock_guard guard(lock_);
    refreshLocked();
    if (isFailedState(loadState_))
        return ErrorEnvelope::fromCatalog("STORAGE_NEEDS_RECOVERY",
                                          "Monitor store needs recovery; nothing exported: " +
                                              unreadableFile() + " cannot be read.");
    try {
        return CoreJSON::encode(payload_);
    } catch (const std::exception& e) {
        return storageWriteFailed(e.what());
    }
}

namespace {

// Streams the exchange file open on `fd` through `members` (whose entries fill `done`), then
// decodes the members read whole; a member repeated makes the read inexact, and a read error
// ends it like a malformed file.
template <class Done> void readStreamed(int fd, json::StreamedMembers& members, Done& done) {
    using L = json::StringMapMembers<LeadStorePayload>;
    static constexpr auto keys = json::stringMapMemberKeys<LeadStorePayload>();
    members.clear = [&](std::size_t) { done.exact = false; };
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<keys.size()>>([&](auto I) {
        using M =
            std::remove_cvref_t<decltype(LeadStorePayload{}.*boost::mp11::mp_at_c<L, I>::pointer)>;
        if constexpr (json::decodesToPlainData<typename M::mapped_type>())
            members.plainEntries |= std::uint64_t{1} << I;
    });
    try {
        json::StreamedParse parsed = json::parseStreamed(FileChunks(fd), members);
        if (parsed.complete)
            json::decodeMembers(&parsed.rest, done.rest, nullptr, [&](std::string_view key) {
                for (std::size_t i = 0; i < keys.size(); ++i)
                    if (keys[i] == key) return (parsed.streamed >> i & 1) != 0;
                return false;
            });
        done.complete = parsed.complete;
    } catch (...) {
        done.complete = false;
    }
}

// What streaming an exchange file into a record write came to.
struct Streamed {
    LeadStoreImport out;
    // The file read to its end as an exchange file.
    bool complete = false;
    // False when the file repeats a member, or a record does not decode: only the whole
    // decode tells then which of the records stands.
    bool exact = true;
    // A row that could not be written.
    std::optional<std::string> failure;
    // The members read whole (the revision, the schema version).
    LeadStorePayload rest;
};

// Puts each record of the exchange file open on `fd` into `write` as it is read, so that neither
// the file nor its records are held whole.
Streamed streamRecords(int fd, LeadStoreDatabase::RecordWrite& write) {
    Streamed done;
    LeadStoreImport& out = done.out;
    using L = json::StringMapMembers<LeadStorePayload>;
    static constexpr auto keys = json::stringMapMemberKeys<LeadStorePayload>();
    json::StreamedMembers members;
    members.keys = keys;
    members.entry = [&](std::size_t member, std::string& key, const boost::json::value& v) {
        boost::mp11::mp_with_index<keys.size()>(member, [&](auto I) {
            using M = std::remove_cvref_t<decltype(LeadStorePayload{}.*
                                                   boost::mp11::mp_at_c<L, I>::pointer)>;
            const json::PathFrame frame{nullptr, keys[I]};
            M one;
            try {
                json::decodeMapEntry(one, key, v, &frame);
            } catch (...) {
                done.exact = false;
                throw;
            }
            if (done.failure || !done.exact || one.empty()) return;
            auto put = write.put(one.begin()->first, one.begin()->second);
            if (!put.ok()) {
                done.failure = put.error().message;
                return;
            }
            using Put = LeadStoreDatabase::RecordWrite::Put;
            auto count = [&](Put outcome) -> std::int64_t& {
                return outcome == Put::added     ? out.counts.added
                       : outcome == Put::changed ? out.counts.updated
                                                 : out.counts.unchanged;
            };
            // A key put again counts once, as its last record stands.
            if (put.value().before) --count(*put.value().before);
            ++count(put.value().now);
        });
    };
    readStreamed(fd, members, done);
    return done;
}

// The exchange file at `file` opened as loadFile opens it; the state to answer otherwise.
std::variant<int, MonitorStoreLoadState> openExchangeFile(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? MonitorStoreLoadState::missingNewStore
                                                     : MonitorStoreLoadState::decodeFailed;
    struct ::stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return MonitorStoreLoadState::decodeFailed;
    }
    return fd;
}

struct CloseFile {
    int fd;
    ~CloseFile() { ::close(fd); }
};

// A database made for a write, removed again unless the write commits, so that a store that had
// none is left as it was. Declared before the connection: it goes after it.
struct MadeDatabase {
    fs::path path;
    bool made = false;
    bool kept = false;
    ~MadeDatabase() {
        if (!made || kept) return;
        for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path.string() + suffix).c_str());
    }
};

} // namespace

void LeadStore::importWaitingExchangeFileLocked() {
    struct ::stat st {};
    if (::lstat(filePath_.c_str(), &st) == 0) {
        // A conversion that placed its database and was stopped before it renamed the exchange
        // file: finished now, so that the file is never read as the store again.
        struct ::stat exchange {};
        if (::stat(exchangeFilePath_.c_str(), &exchange) != 0 ||
            exchangeFileImportedLocked(exchange))
            return;
        auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
        if (opened.status != LeadStoreDatabase::Status::ok) return;
        const auto noted = opened.database->importedFile();
        opened.database.reset();
        if (noted &&
            *noted == LeadStoreDatabase::ImportedFile{
                          static_cast<std::int64_t>(exchange.st_dev),
                          static_cast<std::int64_t>(exchange.st_ino), exchange.st_size,
                          exchange.st_mtim.tv_sec * 1'000'000'000LL + exchange.st_mtim.tv_nsec})
            markExchangeFileImportedLocked();
        return;
    }
    if (firstLoadDone_ || errno != ENOENT) return;
    auto opened = openExchangeFile(exchangeFilePath_);
    if (!std::holds_alternative<int>(opened)) return;
    CloseFile close{std::get<int>(opened)};
    struct ::stat exchange {};
    if (::fstat(close.fd, &exchange) != 0 || exchangeFileImportedLocked(exchange)) return;
    // Built under a name of its own and placed whole once its records committed: until then
    // every reader reads the exchange file, and a conversion stopped midway leaves only a
    // temporary file that the next writer clears.
    const auto began = std::chrono::steady_clock::now();
    auto made = LeadStoreDatabase::createUnplaced(filePath_);
    if (!made.ok()) return;
    std::unique_ptr<LeadStoreDatabase> database = std::move(made).value();
    LeadStoreImportCounts counts;
    {
        auto begun = database->beginRecordWrite();
        if (!begun.ok()) return;
        LeadStoreDatabase::RecordWrite& write = *begun.value();
        Streamed streamed = streamRecords(close.fd, write);
        // Anything but a whole, exact file of a known schema is left to the whole decode, which
        // tells what is wrong with it as before.
        if (streamed.failure || !streamed.complete || !streamed.exact ||
            streamed.rest.schemaVersion > LeadStorePayload::currentSchemaVersion)
            return;
        // At the file's own revision and version, as the store read from it has them.
        write.restamp(streamed.rest.revision.value_or(0), streamed.rest.schemaVersion);
        if (!database
                 ->noteImportedFile(
                     {static_cast<std::int64_t>(exchange.st_dev),
                      static_cast<std::int64_t>(exchange.st_ino), exchange.st_size,
                      exchange.st_mtim.tv_sec * 1'000'000'000LL + exchange.st_mtim.tv_nsec})
                 .ok())
            return;
        if (!write.commit().ok()) return;
        counts = streamed.out.counts;
    }
    if (auto placed = database->place(); !placed.ok()) {
        QYLog::shared().log("store", "could not convert " + exchangeFilePath_.string() + ": " +
                                         placed.error().message);
        return;
    }
    database.reset();
    markExchangeFileImportedLocked();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    noticeLocked("converted " + exchangeFilePath_.string() + " (" +
                 std::to_string(counts.added + counts.updated + counts.kept + counts.unchanged) +
                 " records) into " + filePath_.string() + " in " + std::to_string(took.count()) +
                 " ms; the older file is kept as " + importedExchangeFilePath(root_).string() +
                 " and not read again");
}

namespace leadstore {

// What reading an exchange file record by record came to.
struct RecordsRead {
    // Read to its end as an exchange file.
    bool complete = false;
    // False when the file repeats a member or a record does not decode.
    bool exact = true;
    // The members read whole (the revision, the schema version).
    LeadStorePayload rest;
};

} // namespace leadstore

namespace {

using leadstore::RecordsRead;

// Each record of the exchange file open on `fd`, decoded, handed to `each(member, key, record)`
// as it is read, so that neither the file nor its records are held whole. An exception from
// `each` ends the read as incomplete.
template <class Each> RecordsRead eachRecord(int fd, Each&& each) {
    RecordsRead done;
    using L = json::StringMapMembers<LeadStorePayload>;
    static constexpr auto keys = json::stringMapMemberKeys<LeadStorePayload>();
    json::StreamedMembers members;
    members.keys = keys;
    members.entry = [&](std::size_t member, std::string& key, const boost::json::value& v) {
        boost::mp11::mp_with_index<keys.size()>(member, [&](auto I) {
            using M = std::remove_cvref_t<decltype(LeadStorePayload{}.*
                                                   boost::mp11::mp_at_c<L, I>::pointer)>;
            const json::PathFrame frame{nullptr, keys[I]};
            M one;
            try {
                json::decodeMapEntry(one, key, v, &frame);
            } catch (...) {
                done.exact = false;
                throw;
            }
            if (one.empty()) return;
            each(std::string_view(keys[I]), one.begin()->first, one.begin()->second);
        });
    };
    readStreamed(fd, members, done);
    return done;
}

// Ends a read of records early.
struct StopReading {};

} // namespace

namespace leadstore {

// An exchange file's records checked before any is written: which are refused and why, and how
// many are taken in.
struct CheckedImport {
    RecordsRead read;
    std::vector<LeadStoreImportRefusal> refused;
    std::map<std::string, std::unordered_set<std::string>, std::less<>> refusedKeys;
    std::int64_t accepted = 0;
    std::unordered_set<std::string> monitorKeys;
    bool tooManyMonitors = false;

    bool isRefused(std::string_view member, const std::string& key) const {
        auto it = refusedKeys.find(member);
        return it != refusedKeys.end() && it->second.contains(key);
    }
};

namespace {

CheckedImport checkRecords(int fd) {
    CheckedImport checked;
    std::map<std::string, std::unordered_set<std::string>, std::less<>> seen;
    checked.read =
        eachRecord(fd, [&](std::string_view member, const std::string& key, const auto& record) {
            auto refuse = [&](std::string reason) {
                checked.refusedKeys[std::string(member)].insert(key);
                checked.refused.push_back({std::string(member), key, std::move(reason)});
            };
            if (checked.isRefused(member, key)) return;
            auto& keys = seen[std::string(member)];
            if (!keys.insert(key).second) {
                // Which of the two would stand is no choice to make for the user.
                refuse("its key appears more than once in the file");
                --checked.accepted;
                if (member == "monitors") checked.monitorKeys.erase(key);
                return;
            }
            if (auto why = ImportedRecordRules::refusal(key, record))
                return refuse(std::move(*why));
            ++checked.accepted;
            if (member != "monitors") return;
            checked.monitorKeys.insert(key);
            if (checked.monitorKeys.size() > ImportedRecordRules::monitorLimit) {
                checked.tooManyMonitors = true;
                throw StopReading{};
            }
        });
    return checked;
}

} // namespace

// The note an import keeps while it runs beside the store's lock file: locked by the import,
// its text the share done, so that a writer waiting for the store can say what it waits on.
class ImportNote {
public:
    explicit ImportNote(fs::path path) : path_(std::move(path)) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // Another import's note stays theirs; this one then runs without.
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        progress(0);
    }
    ~ImportNote() {
        if (fd_ < 0) return;
        // Removed while still locked, so that no waiting writer reads it as another import's.
        ::unlink(path_.c_str());
        ::close(fd_);
    }
    ImportNote(const ImportNote&) = delete;
    ImportNote& operator=(const ImportNote&) = delete;
    void progress(std::int64_t percent) {
        if (fd_ < 0) return;
        const std::string text = std::to_string(percent) + "\n";
        if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, text.data(), text.size(), 0);
    }
    // The share done of the import running now, none when none is.
    static std::optional<std::int64_t> running(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return std::nullopt;
        CloseFile close{fd};
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return std::nullopt;
        char text[32] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        return n > 0 ? std::strtoll(text, nullptr, 10) : 0;
    }

private:
    fs::path path_;
    int fd_ = -1;
};

} // namespace leadstore

namespace {

// Longer than a waiting writer's poll of the lock, so that it gets the lock between pieces.
constexpr auto importYield = std::chrono::milliseconds(60);
// How long a writer waits before it looks whether an import is what holds the store.
constexpr auto importNoticeAfter = std::chrono::milliseconds(1000);

bool sameFile(const struct ::stat& a, const struct ::stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

fs::path LeadStore::importNotePath() const {
    return fileLockPath_.parent_path() / ".monitor-store.import";
}

Result<FileLock, ErrorEnvelope> LeadStore::acquireWriteFileLock() {
    std::error_code ec;
    fs::create_directories(fileLockPath_.parent_path(), ec);
    if (ec) return storageLockFailed(blockedReason(FileError::describe(ec.value()), fileLockPath_));
    const std::chrono::milliseconds timeout(writeLockTimeoutMs_.load());
    const auto first = std::min<std::chrono::milliseconds>(timeout, importNoticeAfter);
    auto acquired = FileLock::acquire(fileLockPath_, first);
    std::optional<std::string> importing;
    if (!acquired && acquired.error().code == ETIMEDOUT && timeout > first) {
        if (auto percent = leadstore::ImportNote::running(importNotePath())) {
            importing = "an import is running, " + std::to_string(*percent) + " % done";
            if (lockWaitNotice_) lockWaitNotice_(*importing + "; waiting for it to let go");
        }
        acquired = FileLock::acquire(fileLockPath_, timeout - first);
    }
    if (acquired) return std::move(acquired).value();
    // Only a lock held too long is another writer's doing; anything else is the path's.
    const auto& error = acquired.error();
    if (error.code != ETIMEDOUT && error.code != EWOULDBLOCK)
        return storageLockFailed(blockedReason(error.message, fileLockPath_));
    return storageLockFailed(importing ? error.message + "; " + *importing : error.message);
}

Result<LeadStoreImport> LeadStore::importJSON(const fs::path& file) {
    using Outcome = Result<LeadStoreImport>;
    auto opened = openExchangeFile(file);
    if (auto* state = std::get_if<MonitorStoreLoadState>(&opened))
        return Outcome(LeadStoreImport{*state, {}, {}});
    CloseFile close{std::get<int>(opened)};
    struct ::stat before {};
    if (::fstat(close.fd, &before) != 0)
        return Outcome(LeadStoreImport{MonitorStoreLoadState::decodeFailed, {}, {}});
    // Every record is checked before any is written, without the store's lock.
    leadstore::CheckedImport checked = leadstore::checkRecords(close.fd);
    if (checked.tooManyMonitors)
        return ErrorEnvelope::fromCatalog(
            "MONITOR_LIMIT_REACHED", "Nothing imported: " + file.string() + " holds more than " +
                                         std::to_string(ImportedRecordRules::monitorLimit) +
                                         " monitors, the most one store holds.");
    if (!checked.read.complete || !checked.read.exact)
        return Outcome(LeadStoreImport{MonitorStoreLoadState::decodeFailed, {}, {}});
    if (checked.read.rest.schemaVersion > LeadStorePayload::currentSchemaVersion)
        return Outcome(LeadStoreImport{MonitorStoreLoadState::unsupportedSchema, {}, {}});
    LeadStoreImport out;
    out.counts.refused = static_cast<std::int64_t>(checked.refused.size());
    out.refused = std::move(checked.refused);
    checked.refused.clear();
    if (checked.accepted == 0) return out;
    // A fresh support folder has no Monitors folder for the note yet.
    std::error_code ec;
    fs::create_directories(importNotePath().parent_path(), ec);
    leadstore::ImportNote note(importNotePath());
    QY_TRY(mergeCheckedRecords(close.fd, before, checked, out, note));
    return out;
}

Result<void> LeadStore::mergeCheckedRecords(int fd, const struct ::stat& before,
                                            const leadstore::CheckedImport& checked,
                                            LeadStoreImport& out, leadstore::ImportNote& note) {
    std::unique_ptr<LeadStoreDatabase> database;
    std::unique_ptr<LeadStoreDatabase::RecordWrite> write;
    std::optional<FileLock> held;
    std::unique_lock guard(lock_, std::defer_lock);
    std::optional<ErrorEnvelope> failure;
    MadeDatabase made{filePath_};
    bool committed = false;
    std::int64_t done = 0;
    std::int64_t inPiece = 0;
    auto pieceBegan = std::chrono::steady_clock::now();

    auto lock = [&]() -> bool {
        auto acquired = acquireWriteFileLock();
        if (!acquired) {
            failure = acquired.error();
            return false;
        }
        held.emplace(std::move(acquired).value());
        guard.lock();
        touched_ = LeadStoreChanges{};
        Files::removeStaleTemporaries(filePath_);
        importWaitingExchangeFileLocked();
        return true;
    };
    auto unlock = [&] {
        if (guard.owns_lock()) guard.unlock();
        held.reset();
    };
    auto openDatabase = [&]() -> bool {
        auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
        if (opened.status == LeadStoreDatabase::Status::missing) {
            refreshLocked();
            if (isFailedState(loadState_)) {
                failure = ErrorEnvelope::fromCatalog(
                    "STORAGE_NEEDS_RECOVERY", "Monitor store needs recovery; nothing imported: " +
                                                  unreadableFile() + " cannot be read.");
                return false;
            }
            // The records the store read from its own exchange file, at their revision, or none;
            // removed again unless the import commits.
            const LeadStorePayload none;
            if (auto created = LeadStoreDatabase::create(
                    filePath_, isEmptyPayload(payload_) ? none : payload_);
                !created.ok()) {
                failure = storageWriteFailed(created.error().message);
                return false;
            }
            made.made = true;
            opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
        }
        if (opened.status != LeadStoreDatabase::Status::ok) {
            failure = storageWriteFailed("the store's database cannot be opened");
            return false;
        }
        database = std::move(opened.database);
        return true;
    };
    auto begin = [&]() -> bool {
        if (!lock()) return false;
        if (!database && !openDatabase()) return false;
        auto begun = database->beginRecordWrite(LeadStoreDatabase::Merge::newerWins);
        if (!begun.ok()) {
            failure = storageWriteFailed(begun.error().message);
            return false;
        }
        write = std::move(begun).value();
        // Counted inside the first piece's write, so that no create slips in meanwhile.
        if (done == 0 && !checked.monitorKeys.empty()) {
            auto stored = database->monitorKeys();
            if (!stored.ok()) {
                failure = storageWriteFailed(stored.error().message);
                return false;
            }
            std::size_t total = checked.monitorKeys.size();
            for (const auto& key : stored.value()) total += !checked.monitorKeys.contains(key);
            if (total > ImportedRecordRules::monitorLimit) {
                failure = ErrorEnvelope::fromCatalog(
                    "MONITOR_LIMIT_REACHED",
                    "Nothing imported: the store would hold " + std::to_string(total) +
                        " monitors, and holds at most " +
                        std::to_string(ImportedRecordRules::monitorLimit) + ".");
                return false;
            }
        }
        pieceBegan = std::chrono::steady_clock::now();
        return true;
    };
    // Commits the piece under way; the locks stay held.
    auto commit = [&]() -> bool {
        std::unique_ptr<LeadStoreDatabase::RecordWrite> piece = std::move(write);
        if (!piece || !piece->moved()) return true;
        if (!committed && preRewriteHook_)
            if (auto code = preRewriteHook_()) {
                failure =
                    ErrorEnvelope::fromCatalog(*code, "Pre-write backup failed; write aborted.");
                return false;
            }
        const std::int64_t revision = piece->revision();
        if (auto written = piece->commit(); !written.ok()) {
            failure = storageWriteFailed(written.error().message);
            return false;
        }
        committed = true;
        made.kept = true;
        writtenRevision_ = revision;
        // Too many keys moved to keep: a copy made later loads afresh.
        forgetHistoryLocked();
        historyFloor_ = revision;
        return true;
    };

    RecordsRead read =
        eachRecord(fd, [&](std::string_view member, const std::string& key, const auto& record) {
            if (checked.isRefused(member, key)) return;
            if (!write && !begin()) throw StopReading{};
            auto put = write->put(key, record);
            if (!put.ok()) {
                failure = storageWriteFailed(put.error().message);
                throw StopReading{};
            }
            using Put = LeadStoreDatabase::RecordWrite::Put;
            const Put now = put.value().now;
            ++(now == Put::added     ? out.counts.added
               : now == Put::changed ? out.counts.updated
               : now == Put::kept    ? out.counts.kept
                                     : out.counts.unchanged);
            // The last piece is committed once the whole file is known to have read as checked.
            if (++done == checked.accepted) return;
            if (++inPiece < importPieceRecords_ &&
                std::chrono::steady_clock::now() - pieceBegan < importPieceTime_)
                return;
            // The piece is committed and the store let go of, so that other writers wait no longer
            // than one piece.
            if (!commit()) throw StopReading{};
            unlock();
            inPiece = 0;
            note.progress(done * 100 / checked.accepted);
            std::this_thread::sleep_for(importYield);
        });
    struct ::stat after {};
    if (!failure && (!read.complete || done != checked.accepted || ::fstat(fd, &after) != 0 ||
                     !sameFile(before, after)))
        failure = storageWriteFailed("the file changed while it was imported");
    if (!failure) {
        if (!write) return Result<void>::success();
        if (commit()) {
            database->forgetMerges();
            if (committed && changeNotifier_) changeNotifier_();
            unlock();
            return Result<void>::success();
        }
    }
    // Nothing of the import stays: the piece under way rolls back, and the pieces committed
    // before are put back (a row another writer changed since keeps that change).
    write.reset();
    const ErrorEnvelope cause = *failure;
    if (committed && !guard.owns_lock() && !lock()) {
        // The store's lock is not to be had again: what the pieces wrote stays, and says so.
        failure = storageWriteFailed(LeadStore::failureReason(cause) +
                                     "; the records imported before it could not be put back: " +
                                     LeadStore::failureReason(*failure));
    } else if (committed) {
        failure = cause;
        auto undone = database->undoMerges(2000);
        if (!undone.ok())
            failure = storageWriteFailed(LeadStore::failureReason(cause) +
                                         "; the records imported before it could not all be "
                                         "put back: " +
                                         undone.error().message);
        forgetHistoryLocked();
        if (changeNotifier_) changeNotifier_();
    }
    unlock();
    lastWriteFailure_ = failure;
    return *failure;
}

// ---- shared text rules ----------------------------------------------------------------------

namespace leadstore {

bool normalizedTextLess(const std::string& a, const std::string& b) {
    if (Text::isASCII(a) && Text::isASCII(b)) return a < b;
    return Text::nfc(a) < Text::nfc(b);
}

std::vector<std::string> sortedUnique(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const auto& v : values) {
        std::string t = Text::trimWhitespaceAndNewlines(v);
        if (!t.empty()) out.push_back(std::move(t));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace leadstore
} // namespace quarry
