#pragma once

// Shared by the lead store's database files (LeadStoreDatabase*.cpp) only: the failures of
// SQLite calls as StoreErrors, the statement and transaction types over them, the kinds of
// record and the helpers every seam of the database uses.

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Store/LeadStoreChanges.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStorePayload.h"
#include "QuarryEngine/Store/SQLiteStatement.h"
#include "QuarryEngine/Store/StoreError.h"
#include "QuarryEngine/Store/StoreReadCause.h"

namespace quarry::storedb {

namespace fs = std::filesystem;

// "QRRY": set on every database this store makes, so a foreign one is refused unread.
inline constexpr std::int32_t applicationId = 0x51525259;

using Cause = StoreReadCause;

// What a failed call of SQLite (its primary result code, and the system's errno when the call
// failed in the system) says about the store.
inline Cause causeOf(int code, int system) {
    if (code == SQLITE_FULL || system == ENOSPC || system == EDQUOT) return Cause::noSpace;
    if (code == SQLITE_READONLY || system == EROFS || system == EACCES || system == EPERM)
        return Cause::readOnly;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return Cause::damaged;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return Cause::locked;
    return Cause::failed;
}

[[noreturn]] inline void fail(sqlite3* db, std::string_view what) {
    // SQLite keeps the failed call's errno only for some calls; the thread's errno still holds it.
    const int lastErrno = errno;
    if (!db) throw StoreError(std::string(what) + ": out of memory");
    // A failed system call is told in the system's own words ("No space left on device").
    const int code = sqlite3_errcode(db) & 0xff;
    const int system = sqlite3_system_errno(db) != 0 ? sqlite3_system_errno(db) : lastErrno;
    if ((code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN) && system != 0)
        throw StoreError(FileError::describe(system), false, causeOf(code, system), system);
    throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db),
                     code == SQLITE_BUSY || code == SQLITE_LOCKED, causeOf(code, 0), system);
}

// A failed system call in the system's own words ("No space left on device").
inline StoreError systemFailure(int error) {
    return StoreError(FileError::describe(error), false, Cause::failed, error);
}

// This file's failures, for the statements.
struct DatabaseFailures {
    [[noreturn]] static void raise(sqlite3* db, std::string_view what) { fail(db, what); }
};
using Statement = SQLiteStatement<DatabaseFailures>;
using Transaction = SQLiteTransaction<DatabaseFailures>;

inline void exec(sqlite3* db, const char* sql) {
    execSQL<DatabaseFailures>(db, sql);
}

inline std::int64_t pragmaInteger(sqlite3* db, const char* sql) {
    Statement s(db, sql);
    if (!s.step()) fail(db, sql);
    return s.integer(0);
}

template <class Records>
inline void decodeRecord(Records& records, const std::string& key, std::string_view body) {
    using T = typename Records::mapped_type;
    try {
        records.insert_or_assign(key, CoreJSON::decode<T>(body));
    } catch (const std::exception& e) {
        throw StoreError(std::string("record ") + key + " does not decode: " + e.what());
    }
}

// A time as its record's text keeps it: whole seconds.
inline std::int64_t storedMicros(Timestamp t) {
    return t.truncatedToSecond().microsecondsSince1970();
}

// One kind of record: its table, where the payload keeps it and where changes name it.
template <class Records> struct Kind {
    const char* table;
    Records LeadStorePayload::*records;
    std::set<std::string> LeadStoreChanges::*moved;
};
template <class Records>
Kind(const char*, Records LeadStorePayload::*, std::set<std::string> LeadStoreChanges::*)
    -> Kind<Records>;

template <class F> void forEachKind(F&& f) {
    using P = LeadStorePayload;
    using C = LeadStoreChanges;
    f(Kind{"monitors", &P::monitors, &C::monitors});
    f(Kind{"runs", &P::runs, &C::runs});
    f(Kind{"caught_posts", &P::caughtPosts, &C::caughtPosts});
    f(Kind{"leads", &P::leads, &C::leads});
    f(Kind{"account_overlays", &P::accountOverlays, &C::accounts});
    f(Kind{"client_mutations", &P::clientMutations, &C::clientMutations});
}

template <class T> std::string encoded(const T& record) {
    try {
        return CoreJSON::encode(record);
    } catch (const std::exception& e) {
        throw StoreError(e.what());
    }
}

template <class Records> void decodeInto(Records& records, std::string key, std::string_view body) {
    using T = typename Records::mapped_type;
    try {
        records.insert_or_assign(std::move(key), CoreJSON::decode<T>(body));
    } catch (const std::exception& e) {
        throw StoreError(std::string("record ") + key + " does not decode: " + e.what());
    }
}

// A read transaction: every statement inside sees one revision.
// Inside a read the caller began already, the caller's.
// Ending a read by rolling it back changes nothing, as committing it would.
class ReadSnapshot {
public:
    explicit ReadSnapshot(sqlite3* db) {
        if (sqlite3_get_autocommit(db) != 0) own_.emplace(db, Transaction::Mode::deferred);
    }

private:
    std::optional<Transaction> own_;
};

inline std::int64_t metaValue(sqlite3* db, const char* key) {
    Statement s(db, "SELECT value FROM meta WHERE key = ?");
    s.bind(1, std::string_view(key));
    if (!s.step()) throw StoreError(std::string("no ") + key + " row");
    return s.integer(0);
}

inline void setMetaValue(sqlite3* db, const char* key, std::int64_t value) {
    Statement s(db, "UPDATE meta SET value = ? WHERE key = ?");
    s.bind(1, value).bind(2, std::string_view(key)).run();
}

// Gives the database an id of its own, which a log read through it must show too.
inline constexpr const char* fileIdRow =
    "INSERT OR REPLACE INTO meta(key, value) VALUES('fileId', abs(random() / 2) + 1)";

inline void closeQuietly(sqlite3* db) {
    if (db) sqlite3_close_v2(db);
}

inline bool fsyncPath(const fs::path& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Runs the migrations from schema `from` (0 for a new database) to the current one in one
// transaction, a copy of the database at `path` taken first (LeadStoreDatabaseSchema.cpp).
void migrate(sqlite3* db, std::int64_t from, const fs::path& path);
// A connection's busy timeout and extended result codes.
void configure(sqlite3* db, std::chrono::milliseconds busyTimeout);
// The feed's text search as the SQL function feed_text.
void addFeedTextFunction(sqlite3* db);

} // namespace quarry::storedb

namespace quarry {

struct LeadStoreDatabase::OpenRead {
    storedb::Transaction transaction;
};

} // namespace quarry
