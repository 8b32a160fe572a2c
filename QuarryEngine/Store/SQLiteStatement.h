#pragma once

// Shared by the lead store's database files only: one prepared SQLite statement, finalised when
// it goes, and one transaction. Each file words its own failures: `Raise::raise(db, what)`
// throws the StoreError for the call that failed and never returns.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "QuarryCore/JSON/Timestamp.h"

namespace quarry {

template <class Raise> class SQLiteStatement {
public:
    SQLiteStatement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) Raise::raise(db, sql);
    }
    ~SQLiteStatement() { sqlite3_finalize(stmt_); }
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    SQLiteStatement& bind(int index, std::string_view text) {
        // An empty view may hold no pointer, which SQLite would bind as NULL.
        if (sqlite3_bind_text(stmt_, index, text.data() ? text.data() : "",
                              static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            Raise::raise(db_, "bind");
        return *this;
    }
    SQLiteStatement& bindNull(int index) {
        if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) Raise::raise(db_, "bind");
        return *this;
    }
    SQLiteStatement& bind(int index, std::int64_t value) {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) Raise::raise(db_, "bind");
        return *this;
    }
    // A time as its microseconds, no time as NULL.
    SQLiteStatement& bind(int index, const std::optional<Timestamp>& time) {
        return time ? bind(index, time->microsecondsSince1970()) : bindNull(index);
    }
    // True while a row is there.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Raise::raise(db_, "step");
    }
    void run() {
        while (step()) {
        }
        sqlite3_reset(stmt_);
    }
    void reset() { sqlite3_reset(stmt_); }
    std::string_view text(int column) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return p ? std::string_view(p,
                                    static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string_view();
    }
    // Any value as text (numbers in their decimal form); absent for no value.
    std::optional<std::string> anyText(int column) {
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
        return std::string(text(column));
    }
    std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    bool isText(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_TEXT; }
    std::optional<Timestamp> time(int column) {
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
        return Timestamp::fromMicroseconds(integer(column));
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs `sql` (any number of statements) to its end.
template <class Raise> void execSQL(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Raise::raise(db, sql);
}

// One transaction on `db`: begun when made, ended by commit(), and rolled back when it goes
// before that (a failed commit included), so that no path leaves a transaction open.
template <class Raise> class SQLiteTransaction {
public:
    // `deferred`: a read, which takes no lock until its first statement; `immediate`: a write,
    // which takes the write lock now (waiting at most the busy timeout).
    enum class Mode { deferred, immediate };
    explicit SQLiteTransaction(sqlite3* db, Mode mode = Mode::immediate) : db_(db) {
        execSQL<Raise>(db, mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~SQLiteTransaction() {
        if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    SQLiteTransaction(SQLiteTransaction&& other) noexcept
        : db_(std::exchange(other.db_, nullptr)) {}
    SQLiteTransaction(const SQLiteTransaction&) = delete;
    SQLiteTransaction& operator=(const SQLiteTransaction&) = delete;
    SQLiteTransaction& operator=(SQLiteTransaction&&) = delete;

    void commit() {
        execSQL<Raise>(db_, "COMMIT");
        db_ = nullptr;
    }

private:
    // Null once committed.
    sqlite3* db_;
};

} // namespace quarry
