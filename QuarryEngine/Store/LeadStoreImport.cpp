// The exchange file taken in: streamed into a new database on first start, and merged record by
// record into the store by `store import`, in pieces written under the store's lock with the
// lock let go between them; and the wait for that lock, which names a running import.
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
using leadstore::CloseFile;
using leadstore::FileChunks;
using leadstore::isEmptyPayload;
using leadstore::isFailedState;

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

} // namespace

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
    const RecordsRead read =
        eachRecord(fd, [&](std::string_view, const std::string& key, const auto& record) {
            if (done.failure) return;
            auto put = write.put(key, record);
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
    done.complete = read.complete;
    done.exact = read.exact;
    done.rest = read.rest;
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

namespace {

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

} // namespace leadstore

namespace {

// Longer than a waiting writer's poll of the lock, so that it gets the lock between pieces.
constexpr auto importYield = std::chrono::milliseconds(60);

bool sameFile(const struct ::stat& a, const struct ::stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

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

} // namespace quarry
