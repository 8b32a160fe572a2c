// The lead store database's lifecycle: opening it (a foreign file or log refused unread, an
// older schema migrated), its connections, the checks and copies made of it, and bringing a
// held copy up to the database's revision.

#include "QuarryEngine/Store/LeadStoreDatabase.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>

#include "QuarryCore/Monitor/FeedTextSearch.h"
#include "QuarryEngine/Store/LeadStoreDatabaseDetail.h"
#include "QuarryEngine/Store/LeadStoreDatabaseFiling.h"

namespace quarry {

using namespace storedb;

LeadStoreDatabase::LeadStoreDatabase(sqlite3* db, dev_t device, ino_t inode, fs::path path,
                                     std::chrono::milliseconds busyTimeout)
    : db_(db), device_(device), inode_(inode), path_(std::move(path)), busyTimeout_(busyTimeout) {}

namespace {

// feed_text(text, handle, display name, needle): whether the post holds the words, by the rule
// the feed applies in memory (SQLite's own LIKE folds only ASCII letters).
void feedTextFunction(sqlite3_context* context, int, sqlite3_value** values) {
    const auto textOf = [&](int i) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(values[i]));
        return bytes ? std::string_view(bytes,
                                        static_cast<std::size_t>(sqlite3_value_bytes(values[i])))
                     : std::string_view();
    };
    sqlite3_result_int(context,
                       FeedTextSearch::matches(textOf(0), textOf(1), textOf(2), textOf(3)) ? 1 : 0);
}

} // namespace

void storedb::addFeedTextFunction(sqlite3* db) {
    if (sqlite3_create_function(db, "feed_text", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                feedTextFunction, nullptr, nullptr) != SQLITE_OK)
        throw StoreError(sqlite3_errmsg(db));
}

LeadStoreDatabase::~LeadStoreDatabase() {
    // A read left open ends on its connection, before that closes.
    read_.reset();
    // The writer goes last: the last connection to close folds the log into the file.
    const bool wrote = writer_ != nullptr;
    if (db_ != writer_) closeQuietly(db_);
    closeQuietly(writer_);
    // Never placed: nothing was made.
    if (!placeAt_.empty()) {
        ::unlink(path_.c_str());
        return;
    }
    // A read-only connection leaves the log and its index beside the file even when it is the
    // last to close. An empty log is removed as the last connection of a writer removes it, by
    // one opened and closed at once (which leaves it to another connection still open); a log
    // with pages in it is left to the next writer, since a read never writes the file.
    struct ::stat log {};
    if (wrote || ::stat((path_.string() + "-wal").c_str(), &log) != 0 || log.st_size != 0 ||
        !isFileAt(path_))
        return;
    sqlite3* tidy = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &tidy,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK)
        sqlite3_exec(tidy, "PRAGMA application_id", nullptr, nullptr, nullptr);
    closeQuietly(tidy);
}

namespace {

// `path` as the file name of an SQLite URI.
std::string uriPath(const fs::path& path) {
    std::string out = "file:";
    for (unsigned char c : path.string()) {
        if (c == '?' || c == '#' || c == '%' || c < 0x20 || c >= 0x7f) {
            constexpr char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// What tells one of this store's databases from another and orders its states: the file's own
// id (set when it is made, and anew on every copy of it) and its revision.
struct FileMarks {
    std::int64_t application = 0;
    std::int64_t fileId = 0;
    std::int64_t revision = 0;
};

FileMarks marksOf(sqlite3* db) {
    FileMarks out;
    out.application = pragmaInteger(db, "PRAGMA application_id");
    if (out.application != applicationId) return out;
    Statement s(db, "SELECT (SELECT value FROM meta WHERE key = 'fileId'), "
                    "(SELECT value FROM meta WHERE key = 'revision')");
    if (!s.step()) fail(db, "meta");
    out.fileId = s.integer(0);
    out.revision = s.integer(1);
    return out;
}

// The marks of the file at `path` alone, its log left unread (SQLite's immutable mode never
// opens it); absent when the file cannot be read so.
std::optional<FileMarks> marksOfFileAlone(const fs::path& path) {
    sqlite3* db = nullptr;
    std::optional<FileMarks> out;
    if (sqlite3_open_v2((uriPath(path) + "?immutable=1").c_str(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK) {
        try {
            out = marksOf(db);
        } catch (const StoreError&) {
        }
    }
    closeQuietly(db);
    return out;
}

// Whether a log with committed pages may lie beside `path`: one with at least a frame after
// its header, under a header SQLite would read (a log without one is ignored and started again).
bool hasLog(const fs::path& path) {
    const std::string log = path.string() + "-wal";
    int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    unsigned char header[32];
    struct ::stat st {};
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    ::close(fd);
    if (!read) return false;
    const std::uint32_t magic = std::uint32_t{header[0]} << 24 | std::uint32_t{header[1]} << 16 |
                                std::uint32_t{header[2]} << 8 | header[3];
    const std::uint32_t page = std::uint32_t{header[8]} << 24 | std::uint32_t{header[9]} << 16 |
                               std::uint32_t{header[10]} << 8 | header[11];
    return (magic == 0x377f0682 || magic == 0x377f0683) &&
           st.st_size >= static_cast<off_t>(32 + 24 + page);
}

} // namespace

void storedb::configure(sqlite3* db, std::chrono::milliseconds busyTimeout) {
    sqlite3_busy_timeout(db, static_cast<int>(busyTimeout.count()));
    sqlite3_extended_result_codes(db, 1);
}

LeadStoreDatabase::Opened LeadStoreDatabase::open(const fs::path& path,
                                                  std::chrono::milliseconds busyTimeout) {
    Opened out;
    struct ::stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        out.message = std::strerror(error);
        if (error == ENOENT) {
            out.status = Status::missing;
            return out;
        }
        // A file where the store's folder should be: no store can be read or made there.
        out.status = Status::unreadable;
        out.cause = error == ENOTDIR || error == EACCES ? Cause::readOnly : Cause::failed;
        const auto problem =
            error == ENOTDIR ? Files::folderProblem(path.parent_path()) : std::nullopt;
        out.message = problem.value_or(path.string() + ": " + FileError::describe(error));
        return out;
    }
    out.status = Status::unreadable;
    out.cause = Cause::damaged;
    // This store only ever moves a whole database into place: an empty file is not one, though
    // SQLite would take it for a new database and write to it.
    if (!S_ISREG(st.st_mode) || st.st_size < 512) {
        out.message = path.string() + " is not a database file";
        return out;
    }
    // Read before the log is: a log of another file is then refused unread.
    const bool logged = hasLog(path);
    const std::optional<FileMarks> alone = logged ? marksOfFileAlone(path) : std::nullopt;
    sqlite3* db = nullptr;
    // A connection is only ever used by one thread at a time (under its store's lock, or by the
    // read that opened it), so SQLite's own mutex on every call is left out. Read-only: no read
    // can write the file, nor fold a log into it.
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        out.message = path.string() + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        out.cause =
            db ? causeOf(sqlite3_errcode(db) & 0xff, sqlite3_system_errno(db)) : Cause::failed;
        closeQuietly(db);
        return out;
    }
    try {
        configure(db, busyTimeout);
        // Read before anything could write: a foreign database is left exactly as it is.
        const FileMarks marks = [&] {
            try {
                return marksOf(db);
            } catch (const StoreError& e) {
                // Pages of another database read through the log do not make one of ours.
                if (alone && !e.busy) throw StoreError(e.message, false, Cause::foreignLog);
                throw;
            }
        }();
        if (alone && alone->application == applicationId &&
            (marks.application != applicationId || marks.fileId != alone->fileId ||
             marks.revision < alone->revision))
            throw StoreError("", false, Cause::foreignLog);
        if (marks.application != applicationId)
            throw StoreError(path.string() + " is not a Quarry lead store database");
        const std::int64_t version = pragmaInteger(db, "PRAGMA user_version");
        if (version > schemaVersion) {
            out.status = Status::unsupported;
            throw StoreError(path.string() + ": schema version " + std::to_string(version) +
                             " is newer than this build");
        }
        if (version < 1) throw StoreError(path.string() + " holds no schema");
        if (version < schemaVersion) {
            // Migrated once, by a connection of its own that ends with it.
            sqlite3* migrating = nullptr;
            const int opened = sqlite3_open_v2(
                path.c_str(), &migrating,
                SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
            try {
                if (opened != SQLITE_OK) fail(migrating, "open for the schema migration");
                configure(migrating, busyTimeout);
                exec(migrating, "PRAGMA synchronous = FULL");
                migrate(migrating, version, path);
            } catch (...) {
                closeQuietly(migrating);
                throw;
            }
            closeQuietly(migrating);
        }
        addFeedTextFunction(db);
        ::stat(path.c_str(), &st);
    } catch (const StoreError& e) {
        if (e.busy) out.status = Status::busy;
        out.cause = e.cause;
        out.message = e.what();
        if (out.message.find(path.string()) == std::string::npos)
            out.message = path.string() + ": " + out.message;
        if (e.cause == Cause::foreignLog)
            out.message = path.string() + "-wal does not belong to " + path.string() +
                          " (it holds another database's changes, or older ones than the file); "
                          "it was left unread and unchanged";
        closeQuietly(db);
        return out;
    }
    out.status = Status::ok;
    out.cause = Cause::none;
    out.database.reset(new LeadStoreDatabase(db, st.st_dev, st.st_ino, path, busyTimeout));
    return out;
}

sqlite3* LeadStoreDatabase::writer() {
    if (writer_) return writer_;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        try {
            fail(db, "open for writing");
        } catch (...) {
            closeQuietly(db);
            throw;
        }
    }
    try {
        configure(db, busyTimeout_);
        exec(db, "PRAGMA synchronous = FULL");
        addFeedTextFunction(db);
        // The same file the reads go to, or none at all.
        if (!isFileAt(path_)) throw StoreError("the database was replaced while it was open");
    } catch (...) {
        closeQuietly(db);
        throw;
    }
    writer_ = db;
    return writer_;
}

MonitorStoreLoadState LeadStoreDatabase::inspect(const fs::path& path) {
    Opened opened = open(path, std::chrono::milliseconds(5000));
    switch (opened.status) {
    case Status::missing:
        return MonitorStoreLoadState::missingNewStore;
    case Status::unreadable:
        return MonitorStoreLoadState::decodeFailed;
    case Status::unsupported:
        return MonitorStoreLoadState::unsupportedSchema;
    case Status::busy:
        // Held by a writer past the timeout: readable as far as anyone can tell.
        return MonitorStoreLoadState::loaded;
    case Status::ok:
        break;
    }
    try {
        Statement check(opened.database->db_, "PRAGMA integrity_check");
        if (!check.step() || check.text(0) != "ok") return MonitorStoreLoadState::decodeFailed;
    } catch (const StoreError&) {
        return MonitorStoreLoadState::decodeFailed;
    }
    // What a load would meet, a record at a time, so that the check holds no copy of the store.
    try {
        ReadSnapshot snapshot(opened.database->db_);
        (void)metaValue(opened.database->db_, "revision");
        (void)metaValue(opened.database->db_, "exchangeSchemaVersion");
        auto decodes = opened.database->everyRowDecodes();
        if (!decodes.ok())
            return decodes.error().busy ? MonitorStoreLoadState::loaded
                                        : MonitorStoreLoadState::decodeFailed;
        return decodes.value() ? MonitorStoreLoadState::loaded
                               : MonitorStoreLoadState::decodeFailed;
    } catch (const StoreError& e) {
        return e.busy ? MonitorStoreLoadState::loaded : MonitorStoreLoadState::decodeFailed;
    }
}

Result<void, StoreError> LeadStoreDatabase::backup(const fs::path& source,
                                                   const fs::path& destination) {
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    auto done = [&](std::optional<StoreError> error) -> Result<void, StoreError> {
        closeQuietly(from);
        closeQuietly(to);
        if (!error) return {};
        ::unlink(destination.c_str());
        return std::move(*error);
    };
    // Exclusive, as a copy aside must be: an existing file is never replaced.
    int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return StoreError(std::strerror(errno), false, Cause::failed, errno);
    ::close(fd);
    if (sqlite3_open_v2(source.c_str(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return done(StoreError(from ? sqlite3_errmsg(from) : "out of memory"));
    if (sqlite3_open_v2(destination.c_str(), &to, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return done(StoreError(to ? sqlite3_errmsg(to) : "out of memory"));
    sqlite3_busy_timeout(from, 5000);
    sqlite3_backup* copy = sqlite3_backup_init(to, "main", from, "main");
    if (!copy) return done(StoreError(sqlite3_errmsg(to)));
    int rc = sqlite3_backup_step(copy, -1);
    sqlite3_backup_finish(copy);
    if (rc != SQLITE_DONE) return done(StoreError(sqlite3_errstr(rc)));
    try {
        // A copy is a file of its own: the log of the database it was made from, found beside it
        // once it is put back, is then told apart from its own.
        if (pragmaInteger(to, "PRAGMA application_id") == applicationId) exec(to, fileIdRow);
    } catch (const StoreError& e) {
        return done(e);
    }
    if (sqlite3_close(to) != SQLITE_OK) return done(StoreError("close failed"));
    to = nullptr;
    if (!fsyncPath(destination, O_RDONLY)) return done(systemFailure(errno));
    return done(std::nullopt);
}

std::optional<std::vector<std::string>> LeadStoreDatabase::monitorIds(const fs::path& path) {
    struct ::stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 512)
        return std::nullopt;
    sqlite3* db = nullptr;
    // Without a log beside it (a backup, say) the file alone is read, and nothing is made
    // beside it.
    struct ::stat log {};
    const bool logged = ::stat((path.string() + "-wal").c_str(), &log) == 0;
    const std::string name = logged ? path.string() : uriPath(path) + "?immutable=1";
    if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK) {
        closeQuietly(db);
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> out;
    try {
        sqlite3_busy_timeout(db, 1000);
        if (pragmaInteger(db, "PRAGMA application_id") == applicationId) {
            Statement select(db, "SELECT key FROM monitors ORDER BY key");
            std::vector<std::string> ids;
            while (select.step()) ids.emplace_back(select.text(0));
            out = std::move(ids);
        }
    } catch (const StoreError&) {
        out.reset();
    }
    closeQuietly(db);
    return out;
}

bool LeadStoreDatabase::isFileAt(const fs::path& path) const {
    struct ::stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

std::int64_t LeadStoreDatabase::dataVersion() {
    try {
        // The writer's own commits leave its count as it was.
        return pragmaInteger(writer_ ? writer_ : db_, "PRAGMA data_version");
    } catch (const StoreError&) {
        return -1;
    }
}

Result<LeadStorePayload, StoreError> LeadStoreDatabase::load() {
    try {
        ReadSnapshot snapshot(db_);
        LeadStorePayload payload;
        payload.revision = metaValue(db_, "revision");
        payload.schemaVersion = metaValue(db_, "exchangeSchemaVersion");
        forEachKind([&](auto kind) {
            const std::string sql = std::string("SELECT key, body FROM ") + kind.table;
            Statement select(db_, sql.c_str());
            auto& records = payload.*kind.records;
            while (select.step()) decodeInto(records, std::string(select.text(0)), select.text(1));
        });
        return payload;
    } catch (const StoreError& e) {
        return e;
    }
}

std::optional<std::vector<LeadStoreChanges>> LeadStoreDatabase::catchUp(LeadStorePayload& payload) {
    try {
        ReadSnapshot snapshot(db_);
        const std::int64_t now = metaValue(db_, "revision");
        const std::int64_t held = payload.revision.value_or(0);
        std::vector<LeadStoreChanges> moved;
        if (now == held) return moved;
        if (now < held || held < metaValue(db_, "changesFloor")) return std::nullopt;
        // Every revision in order, those that moved nothing too.
        for (std::int64_t r = held + 1; r <= now; ++r) moved.push_back(LeadStoreChanges{r - 1, r});
        Statement select(db_, "SELECT revision, kind, key FROM changes WHERE revision > ? "
                              "ORDER BY revision");
        select.bind(1, held);
        while (select.step()) {
            const std::int64_t revision = select.integer(0);
            if (revision <= held || revision > now) throw StoreError("change beyond the revision");
            LeadStoreChanges& into = moved[static_cast<std::size_t>(revision - held - 1)];
            const std::string_view table = select.text(1);
            std::string key(select.text(2));
            forEachKind([&](auto kind) {
                if (table != kind.table) return;
                (into.*kind.moved).insert(key);
                const std::string sql =
                    std::string("SELECT body FROM ") + kind.table + " WHERE key = ?";
                Statement row(db_, sql.c_str());
                row.bind(1, std::string_view(key));
                auto& records = payload.*kind.records;
                if (row.step())
                    decodeInto(records, key, row.text(0));
                else
                    records.erase(key);
            });
        }
        payload.revision = now;
        return moved;
    } catch (const StoreError&) {
        return std::nullopt;
    }
}

} // namespace quarry
