/*
 * Loads the lead store and keeps its decoded payload in memory, with a short history of which ids
 * recent revisions touched. The SQLite database is the source; when it is missing, the JSON
 * exchange file is read in its place. Reads take lock_ and go through refreshLocked, which keeps
 * the payload if the database's data version is unchanged, else applies the newer revisions, else
 * falls back to a full load in loadLocked. Methods ending in Locked expect lock_ to be held. Load
 * trouble is kept in a few members that failureLocked turns into an error with advice.
 */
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
using leadstore::FileChunks;
using leadstore::isEmptyPayload;
using leadstore::isFailedState;

// ---- construction ---------------------------------------------------------------------------

LeadStore::LeadStore(const fs::path& root, PreRewriteHook preRewriteHook)
    : LeadStore(root, std::move(preRewriteHook), ChangeNotifier{}) {
    // Called with the lock held, after the write: the notice names the revision written.
    changeNotifier_ = [this, root] { StoreChangeBus::notifyChanged(root, writtenRevision_); };
}

std::shared_ptr<LeadStore> LeadStore::production(const AppVersionInfo& versionInfo,
                                                 const fs::path& root) {
    // The local pointer ends with this function; the hook keeps the coordinator alive for the
    // store. The path given to it is relative to the root and has to name the same file as
    // filePath_.
    auto coordinator = std::make_shared<AppUpdateCoordinator>(root, versionInfo);
    return std::make_shared<LeadStore>(
        root, coordinator->preRewriteHook("monitor_store", "Monitors/monitor-store.sqlite"));
}

// Opens no file. The state stays missingNewStore until the first read loads something.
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
    // Size and modification time alone would miss a rewrite of equal length whose time was set
    // back; the change time shows it, and the inode shows a file renamed into place.
    return device == o.device && inode == o.inode && size == o.size &&
           sameFileTime(modified, o.modified) && sameFileTime(changed, o.changed);
}

// Uses no member of a store, so inspectLoadState can call it without one. The outcome's payload is
// filled just when the state is loaded.
LeadStore::LoadOutcome LeadStore::loadFile(const fs::path& file) {
    LoadOutcome out;
    // O_NONBLOCK keeps a FIFO at the path from hanging the open; it means nothing for files.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // ENOTDIR means a file stands where a folder should be, so nothing exists at the path.
        // Other errors, such as a denied permission, count as failure, so that a file that is
        // there is not taken for an empty store.
        out.state = (errno == ENOENT || errno == ENOTDIR) ? MonitorStoreLoadState::missingNewStore
                                                          : MonitorStoreLoadState::decodeFailed;
        return out;
    }
    struct ::stat st {};
    // The open descriptor is examined, not the path, so the file tested is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.state = MonitorStoreLoadState::decodeFailed;
        return out;
    }
    // Set before decoding, so that an attempt that fails is counted as a full decode too.
    out.decoded = true;
    // Taken before the content is read: a write during the read leaves another stamp on disk, and
    // the next load decodes again.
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
    // An equal or older schema passes. The payload of a newer one is dropped, so no caller works
    // on a layout this build does not know.
    if (out.payload.schemaVersion > LeadStorePayload::currentSchemaVersion) {
        out.payload = LeadStorePayload{};
        out.state = MonitorStoreLoadState::unsupportedSchema;
        return out;
    }
    out.state = MonitorStoreLoadState::loaded;
    return out;
}

// Replaces the payload and with it whatever was derived from the old one. Example: rows written in
// place before the first load left a history ending at revision 9. A payload at 9 keeps that
// history; a payload at 10 holds a change from elsewhere, so the history is forgotten.
void LeadStore::adoptLocked(LeadStorePayload payload, MonitorStoreLoadState state) {
    payload_ = std::move(payload);
    derived_.reset();
    loadState_ = state;
    // Nothing is known of how the store came to hold what it does, unless it is the first
    // load after writes made in place up to exactly this revision.
    const bool ownWrites = !firstLoadDone_ && !history_.empty() &&
                           history_.back().revision == payload_.revision.value_or(0);
    // Has to follow the line above, which needs to know whether this is the first load.
    firstLoadDone_ = true;
    // Runs after payload_ is replaced, because the new floor is taken from its revision.
    if (!ownWrites) forgetHistoryLocked();
}

// Runs when there is no database. Ends with an empty store, the payload already held, or the
// exchange file's content.
void LeadStore::loadExchangeFileLocked() {
    struct ::stat st {};
    const bool present = ::stat(exchangeFilePath_.c_str(), &st) == 0;
    // When stat fails the second test is skipped, so errno below is still the one stat set. Errors
    // other than a missing path go on to loadFile, which settles the state.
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
    // Same file, unchanged: what is held already came from it, so no decode is needed.
    if (exchangeStamp_ && *exchangeStamp_ == ExchangeFileStamp{st.st_dev, st.st_ino, st.st_size,
                                                               st.st_mtim, st.st_ctim})
        return;
    LoadOutcome outcome = loadFile(exchangeFilePath_);
    if (outcome.decoded) ++fullDecodes_;
    // Removed between the stat and the open.
    if (outcome.state == MonitorStoreLoadState::missingNewStore) return loadExchangeFileLocked();
    adoptLocked(std::move(outcome.payload), outcome.state);
    // The cause given here is for a damaged file; failureLocked replaces it when the state is an
    // unsupported schema.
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

// Logs and queues each distinct text once. noticed_ keeps the text after takeNotices has emptied
// the queue, so a condition met again at every load is not told again.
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

// If marking stops between its link and unlink, both names remain on one inode with a link count
// of 2, and the file is recognised here as already converted. A fresh copy has an inode of its own
// and counts as new.
bool LeadStore::exchangeFileImportedLocked(const struct ::stat& stamp) {
    // Its imported name is a second link to the same file.
    struct ::stat imported {};
    return stamp.st_nlink > 1 && ::stat(importedExchangeFilePath(root_).c_str(), &imported) == 0 &&
           imported.st_dev == stamp.st_dev && imported.st_ino == stamp.st_ino;
}

// Gives the file its second name before removing the first, so that at no point is it without a
// name.
void LeadStore::markExchangeFileImportedLocked() {
    const fs::path imported = importedExchangeFilePath(root_);
    struct ::stat st {};
    if (::stat(exchangeFilePath_.c_str(), &st) != 0) return;
    // The name goes to the newest file converted; an older one keeps a name of its own.
    if (!exchangeFileImportedLocked(st)) {
        // lstat also sees a symbolic link whose target is gone; it too would occupy the name and
        // make link fail.
        struct ::stat before {};
        if (::lstat(imported.c_str(), &before) == 0) {
            const std::string stamp = AppUpdateCoordinator::backupTimestamp(Timestamp::now());
            ::rename(imported.c_str(), (imported.string() + "-" + stamp).c_str());
        }
        // link does not replace an existing name, so it also fails when the rename above did. The
        // exchange file then stays where it was.
        if (::link(exchangeFilePath_.c_str(), imported.c_str()) != 0) {
            QYLog::shared().log("store", "could not give " + exchangeFilePath_.string() +
                                             " its imported name: " + std::strerror(errno));
            return;
        }
    }
    ::unlink(exchangeFilePath_.c_str());
    // The new and removed names are entries of the folder, so the folder itself is synced to make
    // them last through a crash.
    if (int fd = ::open(filePath_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Before the first load this just opens the database; afterwards it refreshes like any other read.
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
        // Also marks the first load as done, so later calls take the branch above and find this
        // failure kept.
        adoptLocked(LeadStorePayload{}, state);
        failLoadLocked(state, opened.cause, std::move(opened.message));
        break;
    }
    // firstLoadDone_ stays false, so the next call tries to open the database again.
    case LeadStoreDatabase::Status::busy:
        busyLoad_ = true;
        stale_ = true;
        break;
    case LeadStoreDatabase::Status::missing:
        // The exchange file is the store then, read whole by any read: read now, and kept.
        opened.database.reset();
        refreshLocked();
        break;
    // No rows were read, so damage that shows up in the rows alone is found by the first real
    // read. The database opened here is closed on return.
    case LeadStoreDatabase::Status::ok:
        return std::nullopt;
    }
    return failureLocked();
}

StoreReadCause LeadStore::failureCause() {
    std::lock_guard guard(lock_);
    return busyLoad_ && !database_ && stale_ ? StoreReadCause::locked : loadCause_;
}

// Tells what the last attempt found, without looking at the disk.
std::optional<ErrorEnvelope> LeadStore::failureSeen() {
    std::lock_guard guard(lock_);
    return failureLocked();
}

std::optional<ErrorEnvelope> LeadStore::failureLocked() {
    // A busy attempt leaves loadState_ as it was, so these members are what tells it from a failed
    // one. The next loadLocked clears both flags.
    const bool busy = busyLoad_ && !database_ && stale_;
    if (!isFailedState(loadState_) && !busy) return std::nullopt;
    StoreReadCause cause = busy ? StoreReadCause::locked : loadCause_;
    std::string problem =
        busy ? filePath_.string() + " stayed locked by another program past the wait for it"
             : loadProblem_;
    // The cause is overridden so that the switch reaches its default branch, which holds the
    // advice for a newer schema.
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
    // A lock gets its own code, since waiting may end it, while the other causes need someone to
    // act. The problem text stands inside a sentence and carries no full stop of its own.
    auto envelope = ErrorEnvelope::fromCatalog(
        cause == StoreReadCause::locked ? "STORAGE_LOCK_FAILED" : "STORAGE_NEEDS_RECOVERY",
        "Monitor store cannot be read: " + problem + ".");
    envelope.agentAction = action;
    return envelope;
}

// Reads everything anew. The old connection is dropped at once, but the payload is replaced only
// when the outcome is known, so a busy database leaves the previous one in place.
void LeadStore::loadLocked() {
    database_.reset();
    stale_ = false;
    // refreshLocked accepts no negative version as unchanged, so until a load succeeds nothing
    // passes for up to date.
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
    // Read before the rows. If it is 5 and another program commits during the load, 5 is what is
    // remembered, and the next refresh sees a different number and catches up.
    const std::int64_t version = opened.database->dataVersion();
    auto loaded = opened.database->load();
    ++fullDecodes_;
    // The lock can also be met while reading rows; it is treated like a busy open, and the new
    // connection is dropped.
    if (!loaded.ok() && loaded.error().busy) {
        stale_ = true;
        busyLoad_ = true;
        return;
    }
    if (!loaded.ok()) {
        adoptLocked(LeadStorePayload{}, MonitorStoreLoadState::decodeFailed);
        const auto& error = loaded.error();
        // The database opened, so a row read failing without a closer cause is reported as damage,
        // which brings the advice about backups.
        return failLoadLocked(MonitorStoreLoadState::decodeFailed,
                              error.cause == StoreReadCause::failed ? StoreReadCause::damaged
                                                                    : error.cause,
                              filePath_.string() + ": " + error.message);
    }
    adoptLocked(std::move(loaded).value(), MonitorStoreLoadState::loaded);
    // Kept only after the rows were read: refreshLocked takes a held connection to mean that
    // payload_ came from it.
    database_ = std::move(opened.database);
    seenDataVersion_ = version;
}

// Notes a write made straight to the rows, which moves the revision by one. With a history ending
// at 7, revision 8 is appended; revision 10 starts from 9, so the history is cleared and its floor
// becomes 9. writtenRevision_ is set before the notifier runs, because the notifier may read it.
void LeadStore::keepRowWriteLocked(LeadStoreChanges moved, std::int64_t revision) {
    lastWriteFailure_.reset();
    writtenRevision_ = revision;
    moved.revision = revision;
    moved.since = revision - 1;
    if (!history_.empty() && history_.back().revision != moved.since) history_.clear();
    // The floor is set by hand: forgetHistoryLocked would take it from payload_, which may not be
    // loaded yet.
    if (history_.empty()) {
        historyIdCount_ = 0;
        historyFloor_ = moved.since;
    }
    rememberLocked(std::move(moved));
    if (changeNotifier_) changeNotifier_();
}

// Appends one step if it starts where the history ends. After a gap, say a step from 14 to 15 on a
// history ending at 12, nothing before 15 can be told, so all is dropped and the floor becomes 15.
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
    // Counted before the move below empties `changes`.
    historyIdCount_ += ids(changes);
    history_.push_back(std::move(changes));
    // Drops the oldest steps until both limits hold. With steps 5, 6 and 7 on floor 4, dropping 5
    // makes the floor 5: a reader at 5 can still be answered, one at 4 cannot. A single step with
    // more ids than the limit is dropped as well, leaving the history empty.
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
    // A failed load is not tried again here, even if the file has changed since; reloadFromDisk
    // does that.
    if (isFailedState(loadState_)) {
        firstLoadDone_ = true;
        return;
    }
    // A database file replaced at the path leaves this connection on the old one, so it leads to a
    // full load.
    if (database_ && !stale_ && database_->isFileAt(filePath_)) {
        // Read before the rows: a write after it is seen by the next refresh.
        const std::int64_t version = database_->dataVersion();
        if (version >= 0 && version == seenDataVersion_) return;
        // Another connection committed without moving the revision (not one of ours, which
        // always count): nothing tells what it changed.
        auto moved = database_->catchUp(payload_);
        // No result, or an empty one, means the changes cannot be told row by row, and everything
        // is read again.
        if (moved && !moved->empty()) {
            seenDataVersion_ = version;
            // catchUp edits payload_ in place, so anything derived from its former content has to
            // go.
            derived_.reset();
            for (LeadStoreChanges& revision : *moved) rememberLocked(std::move(revision));
            return;
        }
    }
    loadLocked();
    // Set after the load, since adoptLocked asks whether this is the first. It also covers loads
    // that adopted nothing, such as a busy one.
    firstLoadDone_ = true;
    returnFreedMemory();
}

// Derived data is dropped when the reference is handed out, not when it is used: deriving anything
// before the edit is finished would keep a stale result.
LeadStorePayload& LeadStore::mutablePayloadLocked() {
    derived_.reset();
    return payload_;
}

// The reference holds until the next change or load resets derived_.
LeadStore::Derived& LeadStore::derivedLocked() {
    if (!derived_) derived_ = std::make_unique<Derived>();
    return *derived_;
}

std::int64_t LeadStore::revision() {
    std::lock_guard guard(lock_);
    refreshLocked();
    return payload_.revision.value_or(0);
}

// Joins the ids touched after `revision`. None means the history cannot tell and the caller has to
// read everything: the store is unreadable, or the revision lies ahead of it or below the floor.
// With floor 4 and the store at 7, asking for 5 joins steps 6 and 7, asking for 7 gives empty
// sets, and asking for 3 gives none.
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
    // After the first load this is the state the last one left, given without a look at the disk.
    return loadState_;
}

MonitorStoreLoadState LeadStore::reloadFromDisk() {
    std::lock_guard guard(lock_);
    // Forgetting the stamp makes an unchanged exchange file be decoded again. loadLocked is called
    // directly because refreshLocked would stop at a failed state.
    exchangeStamp_.reset();
    loadLocked();
    return loadState_;
}

// Asks the database first and the exchange file only when there is none, as loadLocked does. The
// exchange file is decoded whole to learn its state, and the content is thrown away.
MonitorStoreLoadState LeadStore::inspectLoadState(const fs::path& root) {
    const MonitorStoreLoadState database =
        LeadStoreDatabase::inspect(root / "Monitors" / "monitor-store.sqlite");
    if (database != MonitorStoreLoadState::missingNewStore) return database;
    return loadFile(root / "Monitors" / "monitor-store.json").state;
}

std::optional<ErrorEnvelope> LeadStore::consumeLastWriteFailure() {
    std::lock_guard guard(lock_);
    auto failure = std::move(lastWriteFailure_);
    // A moved-from optional still holds a value, so without the reset the next call would report
    // an emptied failure.
    lastWriteFailure_.reset();
    return failure;
}

ErrorEnvelope LeadStore::storageLockFailed(const std::optional<std::string>& message) {
    std::string text = "Could not acquire monitor-store write lock";
    text += message ? ": " + *message : std::string(".");
    return ErrorEnvelope::fromCatalog("STORAGE_LOCK_FAILED", text);
}

// Names the folder's problem when there is one, since that explains the failure better; otherwise
// the path is added, as in "reason (path)".
std::string LeadStore::blockedReason(const std::string& reason, const fs::path& path) {
    if (auto problem = Files::folderProblem(path.parent_path())) return reason + ": " + *problem;
    return reason + " (" + path.string() + ")";
}

namespace {
// Shared by the two functions below: one puts it in front, the other cuts it off, so both need the
// very same text.
constexpr std::string_view notSaved = "Could not save monitor store to disk. ";
}

ErrorEnvelope LeadStore::storageWriteFailed(const std::string& reason) {
    return ErrorEnvelope::fromCatalog("STORAGE_WRITE_FAILED", std::string(notSaved) + reason);
}

// Gives back the bare reason, so that wrapping it in storageWriteFailed again does not repeat the
// opening sentence. Errors with another code or wording return their whole message.
std::string LeadStore::failureReason(const ErrorEnvelope& error) {
    if (error.code == "STORAGE_WRITE_FAILED" && error.message.starts_with(notSaved))
        return error.message.substr(notSaved.size());
    return error.message;
}

// ---- shared text rules ----------------------------------------------------------------------

namespace leadstore {

// NFC leaves ASCII text as it is, so the quick comparison orders such names just as the full one
// would. Two spellings of one accented letter, composed or not, come out as neither less than the
// other.
bool normalizedTextLess(const std::string& a, const std::string& b) {
    if (Text::isASCII(a) && Text::isASCII(b)) return a < b;
    return Text::nfc(a) < Text::nfc(b);
}

// Trims before sorting, so that values differing in outer white space alone meet: " b", "a", "b "
// and "" give "a", "b". std::unique removes neighbours only and so needs the sorted order.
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
