#include "QuarryEngine/Store/LeadStoreDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#include "QuarryCore/Contact/ContactKeys.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Monitor/FeedTextSearch.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Store/AppUpdateCoordinator.h"
#include "QuarryEngine/Store/ImportedRecordRules.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreAccountFiling.h"
#include "QuarryEngine/Store/SQLiteStatement.h"
#include "QuarryEngine/Store/StoreError.h"

namespace quarry {

namespace fs = std::filesystem;

namespace {

// "QRRY": set on every database this store makes, so a foreign one is refused unread.
constexpr std::int32_t applicationId = 0x51525259;

using Cause = LeadStoreDatabase::Cause;

// What a failed call of SQLite (its primary result code, and the system's errno when the call
// failed in the system) says about the store.
Cause causeOf(int code, int system) {
    if (code == SQLITE_FULL || system == ENOSPC || system == EDQUOT) return Cause::noSpace;
    if (code == SQLITE_READONLY || system == EROFS || system == EACCES || system == EPERM)
        return Cause::readOnly;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return Cause::damaged;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return Cause::locked;
    return Cause::failed;
}

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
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
StoreError systemFailure(int error) {
    return StoreError(FileError::describe(error), false, Cause::failed, error);
}

// This file's failures, for the statements.
struct DatabaseFailures {
    [[noreturn]] static void raise(sqlite3* db, std::string_view what) { fail(db, what); }
};
using Statement = SQLiteStatement<DatabaseFailures>;
using Transaction = SQLiteTransaction<DatabaseFailures>;

void exec(sqlite3* db, const char* sql) {
    execSQL<DatabaseFailures>(db, sql);
}

std::int64_t pragmaInteger(sqlite3* db, const char* sql) {
    Statement s(db, sql);
    if (!s.step()) fail(db, sql);
    return s.integer(0);
}

template <class Records>
void decodeRecord(Records& records, const std::string& key, std::string_view body) {
    using T = typename Records::mapped_type;
    try {
        records.insert_or_assign(key, CoreJSON::decode<T>(body));
    } catch (const std::exception& e) {
        throw StoreError(std::string("record ") + key + " does not decode: " + e.what());
    }
}

void firstSchema(sqlite3* db) {
    exec(db, R"(CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
       INSERT INTO meta VALUES('revision', 0), ('changesFloor', 0), ('exchangeSchemaVersion', 1);
       CREATE TABLE monitors(key TEXT PRIMARY KEY, body TEXT NOT NULL);
       CREATE TABLE runs(key TEXT PRIMARY KEY, body TEXT NOT NULL);
       CREATE TABLE caught_posts(key TEXT PRIMARY KEY, body TEXT NOT NULL);
       CREATE TABLE leads(key TEXT PRIMARY KEY, body TEXT NOT NULL);
       CREATE TABLE account_overlays(key TEXT PRIMARY KEY, body TEXT NOT NULL);
       CREATE TABLE client_mutations(key TEXT PRIMARY KEY, body TEXT NOT NULL);
       CREATE TABLE changes(revision INTEGER NOT NULL, kind TEXT NOT NULL, key TEXT NOT NULL,
                            PRIMARY KEY(revision, kind, key)) WITHOUT ROWID;)");
}

template <class T> std::string encoded(const T& record);

// A time as its record's text keeps it: whole seconds.
std::int64_t storedMicros(Timestamp t) {
    return t.truncatedToSecond().microsecondsSince1970();
}

// What the feed filters, sorts and counts by, kept beside each caught post's body: its flags and
// counts as columns, the monitors that caught it, and running totals by monitor and flags.
class PostFiling {
public:
    // `accountColumns`: the schema has them (a migration before them files without).
    // `orderColumns`: the leads have their order columns (a migration before them files without).
    explicit PostFiling(sqlite3* db, bool accountColumns = true, bool orderColumns = true)
        : flags_(db, "SELECT strong, hidden, seen FROM caught_posts WHERE key = ?"),
          monitors_(db, "SELECT monitor FROM post_monitors WHERE key = ?"),
          unlist_(db, "DELETE FROM post_monitors WHERE key = ?"),
          list_(db, "INSERT OR IGNORE INTO post_monitors(monitor, key) VALUES(?, ?)"),
          columns_(db, "UPDATE caught_posts SET account = ?, feed_time = ?, strong = ?, "
                       "hidden = ?, seen = ?, views = ?, reposts = ?, likes = ?, replies = ? "
                       "WHERE key = ?"),

          count_(db, "INSERT INTO post_counts(scope, monitor, strong, hidden, seen, n) "
                     "VALUES(?, ?, ?, ?, ?, ?) ON CONFLICT DO UPDATE SET n = n + excluded.n") {
        if (accountColumns)
            accountColumns_.emplace(db, "UPDATE caught_posts SET id = ?, handle = ?, "
                                        "display_name = ?, first_caught = ?, last_caught = ?, "
                                        "monitors = ? WHERE key = ?");
        if (accountColumns && orderColumns) {
            // A lead whose post has no time is placed at when the post was first caught, or
            // at its star time while the store holds no such post.
            caughtOrder_.emplace(db, "UPDATE leads SET order_time = ? WHERE key = ? AND timeless");
            uncaughtOrder_.emplace(db, "UPDATE leads SET order_time = post_time "
                                       "WHERE key = ? AND timeless");
        }
    }

    // Takes the row under `key` out of the totals, before it is replaced or removed.
    void unfile(std::string_view key) {
        flags_.bind(1, key);
        if (!flags_.step()) return flags_.reset();
        const std::int64_t strong = flags_.integer(0), hidden = flags_.integer(1),
                           seen = flags_.integer(2);
        flags_.reset();
        if (uncaughtOrder_) uncaughtOrder_->bind(1, key).run();
        count(std::nullopt, strong, hidden, seen, -1);
        std::vector<std::string> monitors;
        monitors_.bind(1, key);
        while (monitors_.step()) monitors.emplace_back(monitors_.text(0));
        monitors_.reset();
        for (const auto& m : monitors) count(m, strong, hidden, seen, -1);
        unlist_.bind(1, key).run();
    }

    // Files the row just written under `key`.
    void file(std::string_view key, const CaughtPost& post) {
        const std::string account = LeadStore::accountId(post.post);
        const std::int64_t strong = post.relevance == MatchStrength::strong;
        const std::int64_t hidden = post.hidden, seen = post.seen;
        columns_.bind(1, std::string_view(account))
            .bind(2, post.post.postedAt.value_or(post.firstCaughtAt).microsecondsSince1970())
            .bind(3, strong)
            .bind(4, hidden)
            .bind(5, seen)
            .bind(6, post.post.views.value_or(-1))
            .bind(7, post.post.reposts.value_or(-1))
            .bind(8, post.post.likes.value_or(-1))
            .bind(9, post.post.replies.value_or(-1))
            .bind(10, key)
            .run();
        if (accountColumns_) fileAccountColumns(key, post);
        if (caughtOrder_)
            caughtOrder_->bind(1, storedMicros(post.firstCaughtAt)).bind(2, key).run();
        count(std::nullopt, strong, hidden, seen, 1);
        const std::set<std::string> monitors(post.monitorIds.begin(), post.monitorIds.end());
        for (const auto& m : monitors) {
            list_.bind(1, std::string_view(m)).bind(2, key).run();
            count(m, strong, hidden, seen, 1);
        }
    }

    // What an account is built from, in the form the body gives back.
    void fileAccountColumns(std::string_view key, const CaughtPost& post) {
        Statement& columns = *accountColumns_;
        columns.bind(1, std::string_view(post.id)).bind(2, std::string_view(post.post.handle));
        if (post.post.displayName)
            columns.bind(3, std::string_view(*post.post.displayName));
        else
            columns.bindNull(3);
        columns.bind(4, storedMicros(post.firstCaughtAt))
            .bind(5, storedMicros(post.lastCaughtAt))
            .bind(6, std::string_view(encoded(post.monitorIds)))
            .bind(7, key)
            .run();
    }

private:
    // Each post counts once among all posts, and once for each monitor it names.
    void count(std::optional<std::string_view> monitor, std::int64_t strong, std::int64_t hidden,
               std::int64_t seen, std::int64_t delta) {
        count_.bind(1, std::int64_t{monitor.has_value()})
            .bind(2, monitor.value_or(std::string_view()))
            .bind(3, strong)
            .bind(4, hidden)
            .bind(5, seen)
            .bind(6, delta)
            .run();
    }
    Statement flags_, monitors_, unlist_, list_, columns_, count_;
    std::optional<Statement> accountColumns_;
    std::optional<Statement> caughtOrder_, uncaughtOrder_;
};

CaughtPost decodedPost(const std::string& key, std::string_view body) {
    std::map<std::string, CaughtPost> one;
    decodeRecord(one, key, body);
    return std::move(one.begin()->second);
}

void postColumns(sqlite3* db) {
    exec(db, R"(ALTER TABLE caught_posts ADD COLUMN account TEXT NOT NULL DEFAULT '';
       ALTER TABLE caught_posts ADD COLUMN feed_time INTEGER NOT NULL DEFAULT 0;
       ALTER TABLE caught_posts ADD COLUMN strong INTEGER NOT NULL DEFAULT 0;
       ALTER TABLE caught_posts ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0;
       ALTER TABLE caught_posts ADD COLUMN seen INTEGER NOT NULL DEFAULT 0;
       ALTER TABLE caught_posts ADD COLUMN views INTEGER NOT NULL DEFAULT -1;
       ALTER TABLE caught_posts ADD COLUMN reposts INTEGER NOT NULL DEFAULT -1;
       ALTER TABLE caught_posts ADD COLUMN likes INTEGER NOT NULL DEFAULT -1;
       ALTER TABLE caught_posts ADD COLUMN replies INTEGER NOT NULL DEFAULT -1;
       CREATE TABLE post_monitors(monitor TEXT NOT NULL, key TEXT NOT NULL,
                                  PRIMARY KEY(monitor, key)) WITHOUT ROWID;
       CREATE INDEX post_monitors_by_key ON post_monitors(key);
       CREATE TABLE post_counts(scope INTEGER NOT NULL, monitor TEXT NOT NULL,
                                strong INTEGER NOT NULL, hidden INTEGER NOT NULL,
                                seen INTEGER NOT NULL, n INTEGER NOT NULL,
                                PRIMARY KEY(scope, monitor, strong, hidden, seen)) WITHOUT ROWID;
       CREATE INDEX caught_posts_by_account ON caught_posts(account);
       CREATE INDEX caught_posts_newest ON caught_posts(feed_time DESC, key);)");
    // In pieces by key, so that no more than a piece is held and no row is changed under a scan.
    PostFiling filing(db, false);
    std::string after;
    for (bool more = true; more;) {
        std::vector<std::pair<std::string, std::string>> piece;
        {
            Statement select(db, "SELECT key, body FROM caught_posts WHERE key > ? "
                                 "ORDER BY key LIMIT 1000");
            select.bind(1, std::string_view(after));
            while (select.step()) piece.emplace_back(select.text(0), select.text(1));
        }
        more = !piece.empty();
        for (const auto& [key, body] : piece) filing.file(key, decodedPost(key, body));
        if (more) after = piece.back().first;
    }
}

// What the lead inbox filters, sorts and counts by, kept beside each lead's body: its state, times
// and counts as columns (for the indexes of each inbox order), and how many leads name each
// monitor and tag and are in each state.
class LeadFiling {
public:
    // `orderColumns`: the schema has them (a migration before them files without).
    explicit LeadFiling(sqlite3* db, bool orderColumns = true)
        : body_(db, "SELECT body FROM leads WHERE key = ?"),
          columns_(db, "UPDATE leads SET id = ?, account = ?, post_key = ?, active = ?, "
                       "post_time = ?, starred_at = ?, views = ?, replies = ?, likes = ?, "
                       "reposts = ?, post_id = ?, handle = ?, display_name = ?, updated_at = ?, "
                       "monitors = ? WHERE key = ?"),
          count_(db, "INSERT INTO lead_facets(kind, value, n) VALUES(?, ?, ?) "
                     "ON CONFLICT DO UPDATE SET n = n + excluded.n"),
          drop_(db, "DELETE FROM lead_facets WHERE kind = ? AND value = ? AND n <= 0") {
        if (orderColumns)
            order_.emplace(db, "UPDATE leads SET timeless = ?1, order_time = CASE WHEN ?1 THEN "
                               "coalesce((SELECT first_caught FROM caught_posts WHERE key = ?3), "
                               "?2) ELSE ?2 END WHERE key = ?3");
    }

    // Takes the row under `key` out of the totals, before it is replaced or removed.
    void unfile(std::string_view key) {
        body_.bind(1, key);
        if (!body_.step()) return body_.reset();
        std::map<std::string, HarvestedLead> one;
        decodeRecord(one, std::string(key), body_.text(0));
        body_.reset();
        count(one.begin()->second, -1);
    }

    // As unfile, for the row's record already read.
    void unfile(const HarvestedLead& stored) { count(stored, -1); }

    // Files the row just written under `key` (in the form its body gives back).
    void file(std::string_view key, const HarvestedLead& lead) {
        const TweetData& post = lead.sourcePost;
        columns_.bind(1, std::string_view(lead.id))
            .bind(2, std::string_view(lead.accountId))
            .bind(3, std::string_view(ContactKeys::postKey(lead.postId)))
            .bind(4, std::int64_t{lead.active()})
            .bind(5, post.postedAt.value_or(lead.starredAt).microsecondsSince1970())
            .bind(6, lead.starredAt.microsecondsSince1970())
            .bind(7, post.views.value_or(-1))
            .bind(8, post.replies.value_or(-1))
            .bind(9, post.likes.value_or(-1))
            .bind(10, post.reposts.value_or(-1))
            .bind(11, std::string_view(lead.postId))
            .bind(12, std::string_view(post.handle));
        if (post.displayName)
            columns_.bind(13, std::string_view(*post.displayName));
        else
            columns_.bindNull(13);
        columns_.bind(14, lead.updatedAt.microsecondsSince1970())
            .bind(15, std::string_view(encoded(lead.monitorIds)))
            .bind(16, key)
            .run();
        if (order_)
            order_->bind(1, std::int64_t{!post.postedAt})
                .bind(2, post.postedAt.value_or(lead.starredAt).microsecondsSince1970())
                .bind(3, key)
                .run();
        count(lead, 1);
    }

private:
    void count(const HarvestedLead& lead, std::int64_t delta) {
        facet("state", lead.active() ? "active" : "archived", delta);
        for (const auto& m : std::set<std::string>(lead.monitorIds.begin(), lead.monitorIds.end()))
            facet("monitor", m, delta);
        for (const auto& t : std::set<std::string>(lead.tags.begin(), lead.tags.end()))
            facet("tag", t, delta);
    }
    void facet(std::string_view kind, std::string_view value, std::int64_t delta) {
        count_.bind(1, kind).bind(2, value).bind(3, delta).run();
        if (delta < 0) drop_.bind(1, kind).bind(2, value).run();
    }
    Statement body_, columns_, count_, drop_;
    std::optional<Statement> order_;
};

HarvestedLead decodedLead(const std::string& key, std::string_view body) {
    std::map<std::string, HarvestedLead> one;
    decodeRecord(one, key, body);
    return std::move(one.begin()->second);
}

void accountColumns(sqlite3* db) {
    exec(db, R"(ALTER TABLE caught_posts ADD COLUMN id TEXT NOT NULL DEFAULT '';
       ALTER TABLE caught_posts ADD COLUMN handle TEXT NOT NULL DEFAULT '';
       ALTER TABLE caught_posts ADD COLUMN display_name TEXT;
       ALTER TABLE caught_posts ADD COLUMN first_caught INTEGER NOT NULL DEFAULT 0;
       ALTER TABLE caught_posts ADD COLUMN last_caught INTEGER NOT NULL DEFAULT 0;
       ALTER TABLE caught_posts ADD COLUMN monitors TEXT NOT NULL DEFAULT '[]';
       ALTER TABLE leads ADD COLUMN post_id TEXT NOT NULL DEFAULT '';
       ALTER TABLE leads ADD COLUMN handle TEXT NOT NULL DEFAULT '';
       ALTER TABLE leads ADD COLUMN display_name TEXT;
       ALTER TABLE leads ADD COLUMN updated_at INTEGER NOT NULL DEFAULT 0;
       ALTER TABLE leads ADD COLUMN monitors TEXT NOT NULL DEFAULT '[]';
       ALTER TABLE leads ADD COLUMN id TEXT NOT NULL DEFAULT '';
       ALTER TABLE leads ADD COLUMN account TEXT NOT NULL DEFAULT '';
       ALTER TABLE leads ADD COLUMN post_key TEXT NOT NULL DEFAULT '';
       ALTER TABLE leads ADD COLUMN active INTEGER NOT NULL DEFAULT 1;
       ALTER TABLE leads ADD COLUMN post_time INTEGER NOT NULL DEFAULT 0;
       ALTER TABLE leads ADD COLUMN starred_at INTEGER NOT NULL DEFAULT 0;
       ALTER TABLE leads ADD COLUMN views INTEGER NOT NULL DEFAULT -1;
       ALTER TABLE leads ADD COLUMN replies INTEGER NOT NULL DEFAULT -1;
       ALTER TABLE leads ADD COLUMN likes INTEGER NOT NULL DEFAULT -1;
       ALTER TABLE leads ADD COLUMN reposts INTEGER NOT NULL DEFAULT -1;
       CREATE TABLE lead_facets(kind TEXT NOT NULL, value TEXT NOT NULL, n INTEGER NOT NULL,
                                PRIMARY KEY(kind, value)) WITHOUT ROWID;
       DROP INDEX caught_posts_by_account;
       CREATE INDEX caught_posts_by_account ON caught_posts(account, key, id, handle, display_name,
                                                            first_caught, last_caught, monitors);
       CREATE INDEX leads_by_account ON leads(account, key, id, post_id, handle, display_name,
                                              post_time, starred_at, updated_at, active,
                                              monitors);
       CREATE INDEX leads_by_post ON leads(post_key);
       CREATE INDEX leads_newest_post ON leads(active, post_time DESC, id, key);
       CREATE INDEX leads_oldest_post ON leads(active, post_time, id, key);
       CREATE INDEX leads_newest_starred ON leads(active, starred_at DESC, id, key);
       CREATE INDEX leads_views ON leads(active, views DESC, post_time DESC, id, key);
       CREATE INDEX leads_replies ON leads(active, replies DESC, post_time DESC, id, key);
       CREATE INDEX leads_likes ON leads(active, likes DESC, post_time DESC, id, key);
       CREATE INDEX leads_reposts ON leads(active, reposts DESC, post_time DESC, id, key);)");
    LeadFiling filing(db, false);
    std::string after;
    for (bool more = true; more;) {
        std::vector<std::pair<std::string, std::string>> piece;
        {
            Statement select(db, "SELECT key, body FROM leads WHERE key > ? "
                                 "ORDER BY key LIMIT 1000");
            select.bind(1, std::string_view(after));
            while (select.step()) piece.emplace_back(select.text(0), select.text(1));
        }
        more = !piece.empty();
        for (const auto& [key, body] : piece) filing.file(key, decodedLead(key, body));
        if (more) after = piece.back().first;
    }
    PostFiling posts(db, true, false);
    after.clear();
    for (bool more = true; more;) {
        std::vector<std::pair<std::string, std::string>> piece;
        {
            Statement select(db, "SELECT key, body FROM caught_posts WHERE key > ? "
                                 "ORDER BY key LIMIT 1000");
            select.bind(1, std::string_view(after));
            while (select.step()) piece.emplace_back(select.text(0), select.text(1));
        }
        more = !piece.empty();
        for (const auto& [key, body] : piece) posts.fileAccountColumns(key, decodedPost(key, body));
        if (more) after = piece.back().first;
    }
}

// Where the "Newest post" and "Oldest post" orders place each lead, kept beside it: its post's
// time, else when the store first caught that post, else its star time; `timeless` says the
// post has no time, so that a later catch of the post moves it.
void leadOrderTimes(sqlite3* db) {
    exec(db, R"(ALTER TABLE leads ADD COLUMN timeless INTEGER NOT NULL DEFAULT 0;
       ALTER TABLE leads ADD COLUMN order_time INTEGER NOT NULL DEFAULT 0;
       UPDATE leads SET timeless = CASE WHEN json_valid(body)
           THEN json_extract(body, '$.sourcePost.postedAt') IS NULL ELSE 0 END;
       UPDATE leads SET order_time = CASE WHEN timeless
           THEN coalesce((SELECT c.first_caught FROM caught_posts c WHERE c.key = leads.key),
                         post_time)
           ELSE post_time END;
       DROP INDEX leads_newest_post;
       CREATE INDEX leads_newest_order ON leads(active, order_time DESC, id, key);
       CREATE INDEX leads_oldest_order ON leads(active, order_time, id, key);)");
}

void accountRowsSchema(sqlite3* db) {
    accountfiling::addTables(db);
}

// Each migration takes the schema from its index to the next; a new database runs them all.
constexpr void (*migrations[])(sqlite3*) = {firstSchema, postColumns, accountColumns,
                                            leadOrderTimes, accountRowsSchema};
static_assert(std::size(migrations) == LeadStoreDatabase::schemaVersion);

// The database at `path` as it is now, copied through SQLite into
// Backups/schema-migrations/<time>-schema-<from>/ under its support folder; the newest
// `LeadStoreDatabase::keptMigrationBackups` such copies are kept.
void backupBeforeMigration(const fs::path& path, std::int64_t from) {
    const fs::path folder = path.parent_path().parent_path() / "Backups" / "schema-migrations";
    const std::string stem =
        AppUpdateCoordinator::backupTimestamp(Timestamp::now()) + "-schema-" + std::to_string(from);
    std::error_code ec;
    for (int n = 1;; ++n) {
        const fs::path copy = folder / (n == 1 ? stem : stem + "-" + std::to_string(n));
        if (fs::exists(fs::symlink_status(copy, ec))) {
            if (n < 100) continue;
            throw StoreError("no free name for the backup before the schema migration");
        }
        fs::create_directories(copy, ec);
        if (ec) throw StoreError("could not back up before the schema migration: " + ec.message());
        auto made = LeadStoreDatabase::backup(path, copy / path.filename());
        if (!made.ok())
            throw StoreError("could not back up before the schema migration: " +
                             made.error().message);
        break;
    }
    // Names begin with their time, so name order is age order.
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) copies.push_back(entry.path());
    std::sort(copies.begin(), copies.end());
    const auto kept = static_cast<std::size_t>(LeadStoreDatabase::keptMigrationBackups);
    for (std::size_t i = 0; i + kept < copies.size(); ++i) fs::remove_all(copies[i], ec);
}

void migrate(sqlite3* db, std::int64_t from, const fs::path& path) {
    Transaction transaction(db);
    // Another process may have migrated while this one waited for the lock.
    if (from > 0) from = pragmaInteger(db, "PRAGMA user_version");
    // Taken under the write lock, so that only the process that migrates copies.
    if (from > 0 && from < LeadStoreDatabase::schemaVersion) backupBeforeMigration(path, from);
    for (std::int64_t v = from; v < LeadStoreDatabase::schemaVersion; ++v) migrations[v](db);
    const std::string version =
        "PRAGMA user_version = " + std::to_string(LeadStoreDatabase::schemaVersion);
    exec(db, version.c_str());
    transaction.commit();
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

std::int64_t metaValue(sqlite3* db, const char* key) {
    Statement s(db, "SELECT value FROM meta WHERE key = ?");
    s.bind(1, std::string_view(key));
    if (!s.step()) throw StoreError(std::string("no ") + key + " row");
    return s.integer(0);
}

void setMetaValue(sqlite3* db, const char* key, std::int64_t value) {
    Statement s(db, "UPDATE meta SET value = ? WHERE key = ?");
    s.bind(1, value).bind(2, std::string_view(key)).run();
}

// Gives the database an id of its own, which a log read through it must show too.
constexpr const char* fileIdRow =
    "INSERT OR REPLACE INTO meta(key, value) VALUES('fileId', abs(random() / 2) + 1)";

void closeQuietly(sqlite3* db) {
    if (db) sqlite3_close_v2(db);
}

bool fsyncPath(const fs::path& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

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

void addFeedTextFunction(sqlite3* db) {
    if (sqlite3_create_function(db, "feed_text", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                feedTextFunction, nullptr, nullptr) != SQLITE_OK)
        throw StoreError(sqlite3_errmsg(db));
}

} // namespace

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

void configure(sqlite3* db, std::chrono::milliseconds busyTimeout) {
    sqlite3_busy_timeout(db, static_cast<int>(busyTimeout.count()));
    sqlite3_extended_result_codes(db, 1);
}

} // namespace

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

namespace {

void noteImported(sqlite3* db, const LeadStoreDatabase::ImportedFile& file) {
    Statement note(db, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
    for (const auto& [key, value] :
         {std::pair{"importedDevice", file.device}, std::pair{"importedInode", file.inode},
          std::pair{"importedSize", file.size}, std::pair{"importedModified", file.modifiedNanos}})
        note.bind(1, std::string_view(key)).bind(2, value).run();
}

} // namespace

Result<void, StoreError> LeadStoreDatabase::create(const fs::path& path,
                                                   const LeadStorePayload& payload,
                                                   const std::optional<ImportedFile>& imported) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return systemFailure(ec.value());
    // Named as the folder's other temporaries, so that one a killed writer left is cleared.
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX"));
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return systemFailure(errno);
    // Readable by others as the store's JSON file was.
    ::fchmod(fd, 0644);
    ::close(fd);
    sqlite3* db = nullptr;
    auto discard = [&](StoreError error) -> Result<void, StoreError> {
        closeQuietly(db);
        ::unlink(temporary.c_str());
        return error;
    };
    if (sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return discard(StoreError(db ? sqlite3_errmsg(db) : "out of memory"));
    try {
        // Nothing reads the file before it is complete and synced, so it needs no journal.
        exec(db, "PRAGMA journal_mode = OFF");
        exec(db, "PRAGMA synchronous = OFF");
        const std::string id = "PRAGMA application_id = " + std::to_string(applicationId);
        exec(db, id.c_str());
        migrate(db, 0, {});
        Transaction transaction(db);
        {
            PostFiling filing(db);
            LeadFiling leadFiling(db);
            forEachKind([&](auto kind) {
                const std::string sql =
                    std::string("INSERT INTO ") + kind.table + "(key, body) VALUES(?, ?)";
                Statement insert(db, sql.c_str());
                for (const auto& [key, record] : payload.*kind.records) {
                    const std::string body = encoded(record);
                    insert.bind(1, std::string_view(key)).bind(2, std::string_view(body)).run();
                    using T = std::decay_t<decltype(record)>;
                    if constexpr (std::is_same_v<T, CaughtPost>) filing.file(key, record);
                    if constexpr (std::is_same_v<T, HarvestedLead>)
                        leadFiling.file(key, decodedLead(key, body));
                }
            });
        }
        accountfiling::refileAll(db);
        const std::int64_t revision = payload.revision.value_or(0);
        setMetaValue(db, "revision", revision);
        // The exchange file's own version, written back by an export as the file had it.
        setMetaValue(db, "exchangeSchemaVersion", payload.schemaVersion);
        // Other processes hold copies of no revision of this file: they load it whole.
        setMetaValue(db, "changesFloor", revision);
        exec(db, fileIdRow);
        if (imported) noteImported(db, *imported);
        transaction.commit();
        exec(db, "PRAGMA journal_mode = WAL");
    } catch (const StoreError& e) {
        return discard(e);
    }
    if (sqlite3_close(db) != SQLITE_OK) return discard(StoreError("close failed"));
    db = nullptr;
    if (!fsyncPath(temporary, O_RDONLY)) return discard(systemFailure(errno));
    // A log left by a database deleted from under its writers belongs to no file now.
    ::unlink((path.string() + "-wal").c_str());
    ::unlink((path.string() + "-shm").c_str());
    // Never over a database already there, whatever the caller believed.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0)
        return discard(systemFailure(errno));
    fsyncPath(path.parent_path(), O_RDONLY | O_DIRECTORY);
    return {};
}

Result<std::unique_ptr<LeadStoreDatabase>, StoreError>
LeadStoreDatabase::createUnplaced(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return systemFailure(ec.value());
    // Named as the folder's other temporaries, so that one a killed writer left is cleared.
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX"));
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return systemFailure(errno);
    ::fchmod(fd, 0644);
    ::close(fd);
    sqlite3* db = nullptr;
    auto discard = [&](StoreError error) -> Result<std::unique_ptr<LeadStoreDatabase>, StoreError> {
        closeQuietly(db);
        ::unlink(temporary.c_str());
        return error;
    };
    if (sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return discard(StoreError(db ? sqlite3_errmsg(db) : "out of memory"));
    try {
        configure(db, std::chrono::milliseconds(5000));
        // Nothing reads the file before it is placed: a killed build leaves a temporary only.
        exec(db, "PRAGMA journal_mode = OFF");
        exec(db, "PRAGMA synchronous = OFF");
        const std::string id = "PRAGMA application_id = " + std::to_string(applicationId);
        exec(db, id.c_str());
        migrate(db, 0, {});
        exec(db, fileIdRow);
        addFeedTextFunction(db);
    } catch (const StoreError& e) {
        return discard(e);
    }
    struct ::stat st {};
    ::stat(temporary.c_str(), &st);
    std::unique_ptr<LeadStoreDatabase> out(new LeadStoreDatabase(
        db, st.st_dev, st.st_ino, temporary, std::chrono::milliseconds(5000)));
    // Its one connection reads and writes.
    out->writer_ = db;
    out->placeAt_ = path;
    return out;
}

Result<void, StoreError> LeadStoreDatabase::place() {
    const fs::path destination = std::exchange(placeAt_, fs::path());
    auto discard = [&](StoreError error) -> Result<void, StoreError> {
        ::unlink(path_.c_str());
        return error;
    };
    try {
        exec(writer_, "PRAGMA journal_mode = WAL");
    } catch (const StoreError& e) {
        return discard(e);
    }
    const int closed = sqlite3_close(writer_);
    db_ = writer_ = nullptr;
    if (closed != SQLITE_OK) return discard(StoreError("close failed"));
    if (!fsyncPath(path_, O_RDONLY)) return discard(systemFailure(errno));
    // A log left by a database deleted from under its writers belongs to no file now.
    ::unlink((destination.string() + "-wal").c_str());
    ::unlink((destination.string() + "-shm").c_str());
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0)
        return discard(systemFailure(errno));
    fsyncPath(destination.parent_path(), O_RDONLY | O_DIRECTORY);
    path_ = destination;
    return {};
}

Result<void, StoreError> LeadStoreDatabase::noteImportedFile(const ImportedFile& file) {
    try {
        noteImported(writer(), file);
        return {};
    } catch (const StoreError& e) {
        return e;
    }
}

std::optional<LeadStoreDatabase::ImportedFile> LeadStoreDatabase::importedFile() {
    try {
        Statement s(db_, "SELECT (SELECT value FROM meta WHERE key = 'importedDevice'), "
                         "(SELECT value FROM meta WHERE key = 'importedInode'), "
                         "(SELECT value FROM meta WHERE key = 'importedSize'), "
                         "(SELECT value FROM meta WHERE key = 'importedModified'), "
                         "(SELECT count(*) FROM meta WHERE key = 'importedInode')");
        if (!s.step() || s.integer(4) == 0) return std::nullopt;
        return ImportedFile{s.integer(0), s.integer(1), s.integer(2), s.integer(3)};
    } catch (const StoreError&) {
        return std::nullopt;
    }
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

Result<LeadStoreDatabase::PostRows, StoreError>
LeadStoreDatabase::postRows(const std::string& key) {
    try {
        ReadSnapshot snapshot(db_);
        PostRows out;
        out.revision = metaValue(db_, "revision");
        Statement post(db_, "SELECT body FROM caught_posts WHERE key = ?");
        post.bind(1, std::string_view(key));
        if (post.step()) out.post = decodedPost(key, post.text(0));
        Statement lead(db_, "SELECT body FROM leads WHERE key = ?");
        lead.bind(1, std::string_view(key));
        if (lead.step()) {
            std::map<std::string, HarvestedLead> one;
            decodeInto(one, key, lead.text(0));
            out.lead = std::move(one.begin()->second);
        }
        return out;
    } catch (const StoreError& e) {
        return e;
    }
}

Result<std::int64_t, StoreError> LeadStoreDatabase::accountPostCount(const std::string& account) {
    try {
        Statement count(db_, "SELECT count(*) FROM caught_posts WHERE account = ?");
        count.bind(1, std::string_view(account));
        if (!count.step()) throw StoreError("no count");
        return count.integer(0);
    } catch (const StoreError& e) {
        return e;
    }
}

struct LeadStoreDatabase::OpenRead {
    Transaction transaction;
};

Result<void, StoreError> LeadStoreDatabase::beginRead() {
    try {
        read_ = std::make_unique<OpenRead>(OpenRead{Transaction(db_, Transaction::Mode::deferred)});
        return {};
    } catch (const StoreError& e) {
        return e;
    }
}

void LeadStoreDatabase::endRead() {
    read_.reset();
}

namespace {

// Whether the row's post holds the words bound as the needle.
constexpr const char* feedTextTest =
    "feed_text(json_extract(c.body, '$.post.text'), json_extract(c.body, '$.post.handle'), "
    "json_extract(c.body, '$.post.displayName'), ?9)";

// Binds the needle of the words at `index`, or NULL (every post) without any.
void bindFeedText(Statement& statement, int index, const std::optional<std::string>& words) {
    const auto needle = words ? FeedTextSearch::needle(*words) : std::nullopt;
    if (needle)
        statement.bind(index, std::string_view(*needle));
    else
        statement.bindNull(index);
}

const char* metricColumn(MonitorFeedSort sort) {
    switch (sort) {
    case MonitorFeedSort::views:
        return "views";
    case MonitorFeedSort::reposts:
        return "reposts";
    case MonitorFeedSort::likes:
        return "likes";
    case MonitorFeedSort::replies:
        return "replies";
    case MonitorFeedSort::newest:
        break;
    }
    return nullptr;
}

} // namespace

Result<LeadStoreDatabase::FeedRows, StoreError>
LeadStoreDatabase::feedRows(const FeedCriteria& criteria, const CaughtPost* after,
                            std::int64_t limit) {
    try {
        const char* metric = metricColumn(criteria.sort);
        const std::string m = metric ? std::string("c.") + metric : std::string();
        // After the anchor: a lower metric, else an older date, else a later key.
        const std::string later = "(c.feed_time < ?6 OR (c.feed_time = ?6 AND c.key > ?5))";
        std::string sql =
            "SELECT c.key, c.body FROM caught_posts c WHERE "
            "(?1 IS NULL OR EXISTS(SELECT 1 FROM post_monitors p WHERE p.monitor = ?1 AND "
            "p.key = c.key)) AND (?2 = 0 OR c.strong = 1) AND (?3 = 1 OR c.hidden = 0) AND "
            "(?4 = 0 OR c.seen = 0) AND (?9 IS NULL OR " +
            std::string(feedTextTest) + ") AND (?5 IS NULL OR ";
        sql += metric ? "(" + m + " < ?7 OR (" + m + " = ?7 AND " + later + "))" : later;
        sql += ") ORDER BY ";
        if (metric) sql += m + " DESC, ";
        sql += "c.feed_time DESC, c.key ASC LIMIT ?8";
        Statement select(db_, sql.c_str());
        if (criteria.monitorId)
            select.bind(1, std::string_view(*criteria.monitorId));
        else
            select.bindNull(1);
        select.bind(2, std::int64_t{criteria.match == MonitorFeedMatch::strong})
            .bind(3, std::int64_t{criteria.includeHidden})
            .bind(4, std::int64_t{criteria.unseenOnly});
        if (after) {
            select.bind(5, std::string_view(after->id))
                .bind(6,
                      after->post.postedAt.value_or(after->firstCaughtAt).microsecondsSince1970());
            std::int64_t value = -1;
            switch (criteria.sort) {
            case MonitorFeedSort::views:
                value = after->post.views.value_or(-1);
                break;
            case MonitorFeedSort::reposts:
                value = after->post.reposts.value_or(-1);
                break;
            case MonitorFeedSort::likes:
                value = after->post.likes.value_or(-1);
                break;
            case MonitorFeedSort::replies:
                value = after->post.replies.value_or(-1);
                break;
            case MonitorFeedSort::newest:
                break;
            }
            if (metric) select.bind(7, value);
        } else {
            select.bindNull(5);
        }
        select.bind(8, limit + 1);
        bindFeedText(select, 9, criteria.text);
        FeedRows out;
        while (select.step()) {
            if (static_cast<std::int64_t>(out.posts.size()) == limit) {
                out.more = true;
                break;
            }
            out.posts.push_back(decodedPost(std::string(select.text(0)), select.text(1)));
        }
        return out;
    } catch (const StoreError& e) {
        return e;
    }
}

Result<std::int64_t, StoreError> LeadStoreDatabase::postCount(const FeedCriteria& criteria) {
    try {
        // Words to find are not among the kept totals: the monitor's rows are counted.
        if (criteria.text && FeedTextSearch::needle(*criteria.text)) {
            Statement count(
                db_, (std::string("SELECT count(*) FROM caught_posts c WHERE (?1 IS NULL OR "
                                  "EXISTS(SELECT 1 FROM post_monitors p WHERE p.monitor = ?1 AND "
                                  "p.key = c.key)) AND (?2 = 0 OR c.strong = 1) AND (?3 = 1 OR "
                                  "c.hidden = 0) AND (?4 = 0 OR c.seen = 0) AND (?9 IS NULL OR ") +
                      feedTextTest + ")")
                         .c_str());
            if (criteria.monitorId)
                count.bind(1, std::string_view(*criteria.monitorId));
            else
                count.bindNull(1);
            count.bind(2, std::int64_t{criteria.match == MonitorFeedMatch::strong})
                .bind(3, std::int64_t{criteria.includeHidden})
                .bind(4, std::int64_t{criteria.unseenOnly});
            bindFeedText(count, 9, criteria.text);
            if (!count.step()) throw StoreError("no count");
            return count.integer(0);
        }
        Statement count(db_, "SELECT coalesce(sum(n), 0) FROM post_counts WHERE scope = ?5 AND "
                             "monitor = ?1 AND (?2 = 0 OR strong = 1) AND (?3 = 1 OR hidden = 0) "
                             "AND (?4 = 0 OR seen = 0)");
        count.bind(1, std::string_view(criteria.monitorId ? *criteria.monitorId : std::string()))
            .bind(2, std::int64_t{criteria.match == MonitorFeedMatch::strong})
            .bind(3, std::int64_t{criteria.includeHidden})
            .bind(4, std::int64_t{criteria.unseenOnly})
            .bind(5, std::int64_t{criteria.monitorId.has_value()});
        if (!count.step()) throw StoreError("no count");
        return count.integer(0);
    } catch (const StoreError& e) {
        return e;
    }
}

Result<std::optional<CaughtPost>, StoreError>
LeadStoreDatabase::caughtPostRow(const std::string& key) {
    try {
        Statement post(db_, "SELECT body FROM caught_posts WHERE key = ?");
        post.bind(1, std::string_view(key));
        if (!post.step()) return std::optional<CaughtPost>();
        return std::optional<CaughtPost>(decodedPost(key, post.text(0)));
    } catch (const StoreError& e) {
        return e;
    }
}

Result<std::optional<HarvestedLead>, StoreError>
LeadStoreDatabase::leadRow(const std::string& key) {
    try {
        Statement lead(db_, "SELECT body FROM leads WHERE key = ?");
        lead.bind(1, std::string_view(key));
        if (!lead.step()) return std::optional<HarvestedLead>();
        std::map<std::string, HarvestedLead> one;
        decodeRecord(one, key, lead.text(0));
        return std::optional<HarvestedLead>(std::move(one.begin()->second));
    } catch (const StoreError& e) {
        return e;
    }
}

Result<std::vector<std::string>, StoreError> LeadStoreDatabase::monitorKeys() {
    try {
        Statement select(db_, "SELECT key FROM monitors ORDER BY key");
        std::vector<std::string> keys;
        while (select.step()) keys.emplace_back(select.text(0));
        return keys;
    } catch (const StoreError& e) {
        return e;
    }
}

std::int64_t LeadStoreDatabase::revisionNow() {
    auto revision = revisionRow();
    return revision.ok() ? revision.value() : -1;
}

Result<LeadStorePayload, StoreError> LeadStoreDatabase::settingsRecords() {
    try {
        ReadSnapshot snapshot(db_);
        LeadStorePayload payload;
        payload.revision = metaValue(db_, "revision");
        payload.schemaVersion = metaValue(db_, "exchangeSchemaVersion");
        forEachKind([&](auto kind) {
            using T = typename std::decay_t<decltype(payload.*kind.records)>::mapped_type;
            if constexpr (!std::is_same_v<T, Monitor> && !std::is_same_v<T, MonitorRun> &&
                          !std::is_same_v<T, MonitorClientMutationRecord>)
                return;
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

Result<void, StoreError> LeadStoreDatabase::readRows(LeadStorePayload& into,
                                                     const LeadStoreChanges& keys) {
    try {
        forEachKind([&](auto kind) {
            const auto& wanted = keys.*kind.moved;
            if (wanted.empty()) return;
            const std::string sql =
                std::string("SELECT body FROM ") + kind.table + " WHERE key = ?";
            Statement row(db_, sql.c_str());
            for (const auto& key : wanted) {
                row.bind(1, std::string_view(key));
                if (row.step()) decodeInto(into.*kind.records, key, row.text(0));
                row.reset();
            }
        });
        return {};
    } catch (const StoreError& e) {
        return e;
    }
}

struct LeadStoreDatabase::LeadRows::Cursor {
    Statement select;
};

LeadStoreDatabase::LeadRows::LeadRows(std::unique_ptr<Cursor> cursor)
    : cursor_(std::move(cursor)) {}
LeadStoreDatabase::LeadRows::~LeadRows() = default;

Result<std::optional<LeadStoreDatabase::KeyedLead>, StoreError>
LeadStoreDatabase::LeadRows::next() {
    try {
        Statement& select = cursor_->select;
        if (!select.step()) return std::optional<KeyedLead>();
        std::string key(select.text(0));
        HarvestedLead lead = decodedLead(key, select.text(1));
        const Timestamp orderTime = Timestamp::fromMicroseconds(select.integer(2));
        return std::optional<KeyedLead>(KeyedLead{std::move(key), std::move(lead), orderTime});
    } catch (const StoreError& e) {
        return e;
    }
}

Result<std::unique_ptr<LeadStoreDatabase::LeadRows>, StoreError>
LeadStoreDatabase::leadRows(LeadInboxSort sort, bool active) {
    // Each order as LeadInboxRules::before has it, served by its own index.
    const char* order = "order_time DESC, id, key";
    switch (sort) {
    case LeadInboxSort::newestPost:
        break;
    case LeadInboxSort::newestStarred:
        order = "starred_at DESC, id, key";
        break;
    case LeadInboxSort::oldestPost:
        order = "order_time, id, key";
        break;
    case LeadInboxSort::views:
        order = "views DESC, post_time DESC, id, key";
        break;
    case LeadInboxSort::replies:
        order = "replies DESC, post_time DESC, id, key";
        break;
    case LeadInboxSort::likes:
        order = "likes DESC, post_time DESC, id, key";
        break;
    case LeadInboxSort::reposts:
        order = "reposts DESC, post_time DESC, id, key";
        break;
    }
    try {
        const std::string sql =
            std::string("SELECT key, body, order_time FROM leads WHERE active = ? ORDER BY ") +
            order;
        std::unique_ptr<LeadRows::Cursor> cursor(new LeadRows::Cursor{Statement(db_, sql.c_str())});
        cursor->select.bind(1, std::int64_t{active});
        return std::unique_ptr<LeadRows>(new LeadRows(std::move(cursor)));
    } catch (const StoreError& e) {
        return e;
    }
}

Result<std::vector<std::string>, StoreError> LeadStoreDatabase::leadFacet(std::string_view kind) {
    try {
        Statement select(db_, "SELECT value FROM lead_facets WHERE kind = ? AND n > 0 "
                              "ORDER BY value");
        select.bind(1, kind);
        std::vector<std::string> values;
        while (select.step()) values.emplace_back(select.text(0));
        return values;
    } catch (const StoreError& e) {
        return e;
    }
}

Result<std::int64_t, StoreError> LeadStoreDatabase::leadFacetCount(std::string_view kind,
                                                                   std::string_view value) {
    try {
        Statement select(db_, "SELECT coalesce(sum(n), 0) FROM lead_facets WHERE kind = ? AND "
                              "value = ?");
        select.bind(1, kind).bind(2, value);
        if (!select.step()) throw StoreError("no count");
        return select.integer(0);
    } catch (const StoreError& e) {
        return e;
    }
}

Result<std::int64_t, StoreError> LeadStoreDatabase::activeLeadsSince(std::int64_t micros) {
    try {
        Statement select(db_, "SELECT count(*) FROM leads WHERE active = 1 AND post_time >= ?");
        select.bind(1, micros);
        if (!select.step()) throw StoreError("no count");
        return select.integer(0);
    } catch (const StoreError& e) {
        return e;
    }
}

Result<std::vector<LeadStoreDatabase::KeyedLead>, StoreError>
LeadStoreDatabase::leadsOfPost(const std::string& postKey) {
    try {
        Statement select(db_, "SELECT key, body FROM leads WHERE post_key = ? ORDER BY key");
        select.bind(1, std::string_view(postKey));
        std::vector<KeyedLead> out;
        while (select.step()) {
            std::string key(select.text(0));
            HarvestedLead lead = decodedLead(key, select.text(1));
            out.push_back(KeyedLead{std::move(key), std::move(lead), Timestamp{}});
        }
        return out;
    } catch (const StoreError& e) {
        return e;
    }
}

Result<LeadStoreDatabase::AccountRows, StoreError>
LeadStoreDatabase::accountRows(const std::string& account) {
    try {
        AccountRows out;
        // An account's rows mostly name the same few monitors: each list is decoded once.
        std::map<std::string, std::vector<std::string>, std::less<>> decodedLists;
        auto monitorIds = [&](std::string_view text) -> const std::vector<std::string>& {
            if (auto known = decodedLists.find(text); known != decodedLists.end())
                return known->second;
            try {
                return decodedLists
                    .emplace(std::string(text), CoreJSON::decode<std::vector<std::string>>(text))
                    .first->second;
            } catch (const std::exception& e) {
                throw StoreError(std::string("monitor list does not decode: ") + e.what());
            }
        };
        auto optionalText = [](Statement& s, int column) {
            return s.isText(column) ? std::optional<std::string>(s.text(column)) : std::nullopt;
        };
        Statement posts(db_, "SELECT id, handle, display_name, first_caught, last_caught, "
                             "monitors FROM caught_posts WHERE account = ? ORDER BY key");
        posts.bind(1, std::string_view(account));
        while (posts.step()) {
            CaughtPost& p = out.posts.emplace_back();
            p.id = posts.text(0);
            p.post.handle = posts.text(1);
            p.post.displayName = optionalText(posts, 2);
            p.firstCaughtAt = Timestamp::fromMicroseconds(posts.integer(3));
            p.lastCaughtAt = Timestamp::fromMicroseconds(posts.integer(4));
            p.monitorIds = monitorIds(posts.text(5));
        }
        Statement leads(db_, "SELECT id, post_id, handle, display_name, post_time, starred_at, "
                             "updated_at, active, monitors FROM leads WHERE account = ? "
                             "ORDER BY key");
        leads.bind(1, std::string_view(account));
        while (leads.step()) {
            HarvestedLead& l = out.leads.emplace_back();
            l.id = leads.text(0);
            l.postId = leads.text(1);
            l.sourcePost.handle = leads.text(2);
            l.sourcePost.displayName = optionalText(leads, 3);
            l.sourcePost.postedAt = Timestamp::fromMicroseconds(leads.integer(4));
            l.starredAt = Timestamp::fromMicroseconds(leads.integer(5));
            l.updatedAt = Timestamp::fromMicroseconds(leads.integer(6));
            if (leads.integer(7) == 0) l.archivedAt = l.starredAt;
            l.monitorIds = monitorIds(leads.text(8));
        }
        Statement overlay(db_, "SELECT body FROM account_overlays WHERE key = ?");
        overlay.bind(1, std::string_view(account));
        if (overlay.step()) {
            std::map<std::string, AccountOverlay> one;
            decodeRecord(one, account, overlay.text(0));
            out.overlay = std::move(one.begin()->second);
        }
        return out;
    } catch (const StoreError& e) {
        return e;
    }
}

Result<std::map<std::string, Monitor>, StoreError> LeadStoreDatabase::monitorRecords() {
    try {
        std::map<std::string, Monitor> out;
        Statement select(db_, "SELECT key, body FROM monitors");
        while (select.step()) decodeInto(out, std::string(select.text(0)), select.text(1));
        return out;
    } catch (const StoreError& e) {
        return e;
    }
}

Result<std::map<std::string, AccountOverlay>, StoreError> LeadStoreDatabase::leadAccountOverlays() {
    try {
        std::map<std::string, AccountOverlay> out;
        Statement select(db_, "SELECT o.key, o.body FROM account_overlays o WHERE "
                              "EXISTS(SELECT 1 FROM leads l WHERE l.account = o.key)");
        while (select.step()) decodeInto(out, std::string(select.text(0)), select.text(1));
        return out;
    } catch (const StoreError& e) {
        return e;
    }
}

Result<void, StoreError> LeadStoreDatabase::write(const LeadStorePayload& payload,
                                                  const LeadStoreChanges& touched) {
    try {
        sqlite3* db = writer();
        Transaction transaction(db);
        const std::int64_t revision = payload.revision.value_or(0);
        if (metaValue(db, "revision") + 1 != revision)
            throw StoreError("the store was changed by a writer that did not take its lock");
        Statement moved(db, "INSERT OR IGNORE INTO changes(revision, kind, key) VALUES(?, ?, ?)");
        PostFiling filing(db);
        LeadFiling leadFiling(db);
        std::optional<accountfiling::Filing> accounts;
        accounts.emplace(db);
        forEachKind([&](auto kind) {
            const auto& keys = touched.*kind.moved;
            if (keys.empty()) return;
            const std::string table = kind.table;
            Statement upsert(db, ("INSERT INTO " + table +
                                  "(key, body) VALUES(?, ?) "
                                  "ON CONFLICT(key) DO UPDATE SET body = excluded.body")
                                     .c_str());
            Statement remove(db, ("DELETE FROM " + table + " WHERE key = ?").c_str());
            const auto& records = payload.*kind.records;
            for (const auto& key : keys) {
                using T = typename std::decay_t<decltype(records)>::mapped_type;
                constexpr bool filed = std::is_same_v<T, CaughtPost>;
                constexpr bool lead = std::is_same_v<T, HarvestedLead>;
                accounts->before(table, key);
                if constexpr (filed) filing.unfile(key);
                if constexpr (lead) leadFiling.unfile(key);
                if (auto it = records.find(key); it != records.end()) {
                    const std::string body = encoded(it->second);
                    upsert.bind(1, std::string_view(key)).bind(2, std::string_view(body)).run();
                    if constexpr (filed) filing.file(key, it->second);
                    if constexpr (lead) leadFiling.file(key, decodedLead(key, body));
                } else {
                    remove.bind(1, std::string_view(key)).run();
                }
                accounts->after(table, key);
                moved.bind(1, revision)
                    .bind(2, std::string_view(table))
                    .bind(3, std::string_view(key))
                    .run();
            }
        });
        accounts->finish();
        setMetaValue(db, "revision", revision);
        if (revision - metaValue(db, "changesFloor") > keptRevisions) {
            const std::int64_t floor = revision - keptRevisions;
            Statement prune(db, "DELETE FROM changes WHERE revision <= ?");
            prune.bind(1, floor).run();
            setMetaValue(db, "changesFloor", floor);
        }
        transaction.commit();
        return {};
    } catch (const StoreError& e) {
        return e;
    }
}

Result<std::int64_t, StoreError> LeadStoreDatabase::revisionRow() {
    try {
        return metaValue(db_, "revision");
    } catch (const StoreError& e) {
        return e;
    }
}

namespace {

template <class T> std::vector<T> rowsOf(sqlite3* db, const char* table) {
    const std::string sql = std::string("SELECT key, body FROM ") + table + " ORDER BY key";
    Statement select(db, sql.c_str());
    std::map<std::string, T> one;
    std::vector<T> out;
    while (select.step()) {
        decodeInto(one, std::string(select.text(0)), select.text(1));
        out.push_back(std::move(one.begin()->second));
        one.clear();
    }
    return out;
}

} // namespace

Result<std::vector<Monitor>, StoreError> LeadStoreDatabase::monitorRows() {
    try {
        return rowsOf<Monitor>(db_, "monitors");
    } catch (const StoreError& e) {
        return e;
    }
}

Result<std::vector<MonitorRun>, StoreError> LeadStoreDatabase::runRows() {
    try {
        return rowsOf<MonitorRun>(db_, "runs");
    } catch (const StoreError& e) {
        return e;
    }
}

Result<bool, StoreError> LeadStoreDatabase::everyRowDecodes() {
    try {
        ReadSnapshot snapshot(db_);
        bool decodes = true;
        forEachKind([&](auto kind) {
            if (!decodes) return;
            const std::string sql = std::string("SELECT key, body FROM ") + kind.table;
            Statement select(db_, sql.c_str());
            std::decay_t<decltype(LeadStorePayload{}.*kind.records)> one;
            while (decodes && select.step()) {
                try {
                    decodeInto(one, std::string(select.text(0)), select.text(1));
                } catch (const StoreError& e) {
                    if (e.busy) throw;
                    decodes = false;
                }
                one.clear();
            }
        });
        return decodes;
    } catch (const StoreError& e) {
        return e;
    }
}

Result<std::optional<LeadStoreChanges>, StoreError>
LeadStoreDatabase::changesSince(std::int64_t revision) {
    try {
        ReadSnapshot snapshot(db_);
        const std::int64_t now = metaValue(db_, "revision");
        if (revision > now || revision < metaValue(db_, "changesFloor"))
            return std::optional<LeadStoreChanges>();
        LeadStoreChanges out{revision, now};
        Statement select(db_, "SELECT kind, key FROM changes WHERE revision > ? AND revision <= ?");
        select.bind(1, revision).bind(2, now);
        while (select.step()) {
            const std::string_view table = select.text(0);
            forEachKind([&](auto kind) {
                if (table == kind.table) (out.*kind.moved).emplace(select.text(1));
            });
        }
        return std::optional<LeadStoreChanges>(std::move(out));
    } catch (const StoreError& e) {
        return e;
    }
}

// ---- the exchange form read a row at a time ------------------------------------------------

Result<std::int64_t, StoreError> LeadStoreDatabase::exchangeSchemaVersion() {
    try {
        ReadSnapshot snapshot(db_);
        return metaValue(db_, "exchangeSchemaVersion");
    } catch (const StoreError& e) {
        return e;
    }
}

Result<void, StoreError> LeadStoreDatabase::eachExchangeRow(
    std::string_view member,
    const std::function<void(std::string_view key, std::string_view body)>& row) {
    static constexpr std::pair<std::string_view, const char*> tables[] = {
        {"monitors", "monitors"},
        {"runs", "runs"},
        {"caughtPosts", "caught_posts"},
        {"leads", "leads"},
        {"accountOverlays", "account_overlays"},
        {"clientMutations", "client_mutations"},
    };
    const char* table = nullptr;
    for (const auto& [name, kind] : tables)
        if (name == member) table = kind;
    if (!table) return StoreError("no records under " + std::string(member));
    try {
        ReadSnapshot snapshot(db_);
        // The key's own order (BINARY, as the exchange form's byte order of keys).
        const std::string sql = std::string("SELECT key, body FROM ") + table + " ORDER BY key";
        Statement select(db_, sql.c_str());
        while (select.step()) row(select.text(0), select.text(1));
        return {};
    } catch (const StoreError& e) {
        return e;
    }
}

// ---- the posts of one monitor --------------------------------------------------------------

Result<std::vector<std::string>, StoreError>
LeadStoreDatabase::monitorPostKeys(const std::string& monitor) {
    try {
        ReadSnapshot snapshot(db_);
        Statement select(db_, "SELECT key FROM post_monitors WHERE monitor = ? ORDER BY key");
        select.bind(1, std::string_view(monitor));
        std::vector<std::string> out;
        while (select.step()) out.emplace_back(select.text(0));
        return out;
    } catch (const StoreError& e) {
        return e;
    }
}

// ---- the feed read a row at a time ---------------------------------------------------------

Result<void, StoreError>
LeadStoreDatabase::eachFeedPost(const FeedCriteria& criteria,
                                const std::function<bool(CaughtPost&&)>& visit) {
    try {
        ReadSnapshot snapshot(db_);
        const char* metric = metricColumn(criteria.sort);
        std::string sql =
            "SELECT c.key, c.body FROM caught_posts c WHERE "
            "(?1 IS NULL OR EXISTS(SELECT 1 FROM post_monitors p WHERE p.monitor = ?1 AND "
            "p.key = c.key)) AND (?2 = 0 OR c.strong = 1) AND (?3 = 1 OR c.hidden = 0) AND "
            "(?4 = 0 OR c.seen = 0) ORDER BY ";
        if (metric) sql += std::string("c.") + metric + " DESC, ";
        sql += "c.feed_time DESC, c.key ASC";
        Statement select(db_, sql.c_str());
        if (criteria.monitorId)
            select.bind(1, std::string_view(*criteria.monitorId));
        else
            select.bindNull(1);
        select.bind(2, std::int64_t{criteria.match == MonitorFeedMatch::strong})
            .bind(3, std::int64_t{criteria.includeHidden})
            .bind(4, std::int64_t{criteria.unseenOnly});
        std::map<std::string, CaughtPost> one;
        while (select.step()) {
            decodeInto(one, std::string(select.text(0)), select.text(1));
            CaughtPost post = std::move(one.begin()->second);
            one.clear();
            if (!visit(std::move(post))) break;
        }
        return {};
    } catch (const StoreError& e) {
        return e;
    }
}

} // namespace quarry

namespace quarry {

namespace {

template <class T> const char* tableOf() {
    const char* out = nullptr;
    forEachKind([&](auto kind) {
        using R = typename std::decay_t<decltype(LeadStorePayload{}.*kind.records)>::mapped_type;
        if constexpr (std::is_same_v<R, T>) out = kind.table;
    });
    return out;
}

} // namespace

struct LeadStoreDatabase::RecordWrite::State {
    State(sqlite3* db, Transaction transaction) : transaction(std::move(transaction)), db(db) {}
    virtual ~State() = default;
    // Ends last, once the statements of the write have gone.
    Transaction transaction;
    sqlite3* db;
    std::int64_t revision = 0;
};

namespace {

// A write that moves at least a quarter of the posts and leads held when it began (and this
// many rows at least) becomes a bulk load: the secondary indexes of the posts and leads are
// dropped and built again once at the end (a sorted build of each then costs no more than
// keeping it up to date row by row), and the moved keys are no longer kept, since a copy
// catching up that far would read about as much as loading afresh.
constexpr std::int64_t leastBulkRows = 512;

// The write's own scratch tables: the keys put so far, and the accounts the moved rows were or
// are filed under, refiled once each when the write commits.
constexpr const char* scratchTables =
    "CREATE TEMP TABLE IF NOT EXISTS record_write_seen(kind TEXT NOT NULL, key TEXT NOT NULL, "
    "outcome INTEGER NOT NULL, original TEXT, PRIMARY KEY(kind, key)) WITHOUT ROWID; "
    "CREATE TEMP TABLE IF NOT EXISTS record_write_accounts(account TEXT PRIMARY KEY) "
    "WITHOUT ROWID; "
    "DELETE FROM temp.record_write_seen; DELETE FROM temp.record_write_accounts";
constexpr const char* dropScratchTables = "DROP TABLE IF EXISTS temp.record_write_seen; "
                                          "DROP TABLE IF EXISTS temp.record_write_accounts";
// The rows newer-wins writes changed, as they were before the first of them (null: no row) and
// as the last left them; kept across the writes of one connection until forgotten.
constexpr const char* mergeNotes =
    "CREATE TEMP TABLE IF NOT EXISTS merge_undo(kind TEXT NOT NULL, key TEXT NOT NULL, "
    "original TEXT, written TEXT NOT NULL, PRIMARY KEY(kind, key))";

// Pages the connection caches while a record write is at work (in KiB), so that the tables and
// indexes it walks stay in memory; what it was before is restored when the write ends.
constexpr std::int64_t recordWriteCacheKiB = 32 * 1024;

struct RecordWriteRows final : LeadStoreDatabase::RecordWrite::State {
    RecordWriteRows(sqlite3* db, Transaction transaction)
        : State(db, std::move(transaction)),
          moved(db, "INSERT OR IGNORE INTO changes(revision, kind, key) VALUES(?, ?, ?)"),
          seen(db, "INSERT OR IGNORE INTO temp.record_write_seen(kind, key, outcome, original) "
                   "VALUES(?, ?, ?, ?)"),
          seenBefore(db, "SELECT outcome, original FROM temp.record_write_seen "
                         "WHERE kind = ? AND key = ?"),
          seenAgain(db, "UPDATE temp.record_write_seen SET outcome = ?, original = ? "
                        "WHERE kind = ? AND key = ?"),
          account(db, "INSERT OR IGNORE INTO temp.record_write_accounts(account) VALUES(?)"),
          filing(db), leadFiling(db) {}
    RecordWriteRows(sqlite3* db, Transaction transaction, bool newerWins)
        : RecordWriteRows(db, std::move(transaction)) {
        if (!newerWins) return;
        this->newerWins = true;
        exec(db, mergeNotes);
        undo.emplace(db, "INSERT INTO temp.merge_undo(kind, key, original, written) "
                         "VALUES(?, ?, ?, ?) ON CONFLICT(kind, key) DO UPDATE SET "
                         "written = excluded.written");
    }
    // The statements of one table, made when its first record is put.
    struct TableStatements {
        TableStatements(sqlite3* db, const std::string& table)
            : body(db, ("SELECT body FROM " + table + " WHERE key = ?").c_str()),
              upsert(db, ("INSERT INTO " + table +
                          "(key, body) VALUES(?, ?) "
                          "ON CONFLICT(key) DO UPDATE SET body = excluded.body")
                             .c_str()) {}
        Statement body, upsert;
    };
    TableStatements& statements(const char* table) {
        auto it = tables.find(table);
        if (it == tables.end()) it = tables.try_emplace(table, db, table).first;
        return it->second;
    }
    void movedAccount(std::string_view name) { account.bind(1, name).run(); }

    // Drops the posts' and leads' secondary indexes, keeping their definitions. The post
    // monitors' own index stays: taking a changed post out of its totals reads it.
    void beginBulk() {
        {
            Statement indexes(db, "SELECT name, sql FROM main.sqlite_master WHERE type = 'index' "
                                  "AND tbl_name IN ('caught_posts', 'leads') AND sql IS NOT NULL");
            while (indexes.step())
                dropped.emplace_back(std::string(indexes.text(0)), std::string(indexes.text(1)));
        }
        for (const auto& [name, sql] : dropped) {
            const std::string drop = "DROP INDEX main.\"" + name + "\"";
            exec(db, drop.c_str());
        }
        bulk = true;
    }
    void endBulk() {
        for (const auto& [name, sql] : dropped) exec(db, sql.c_str());
        dropped.clear();
    }

    Statement moved, seen, seenBefore, seenAgain, account;
    bool newerWins = false;
    std::optional<Statement> undo;
    PostFiling filing;
    LeadFiling leadFiling;
    std::map<std::string, TableStatements, std::less<>> tables;
    std::int64_t movedRows = 0;
    // Keys whose record now differs from the row held before the write.
    std::int64_t movedKeys = 0;
    std::int64_t bulkRows = leastBulkRows;
    bool bulk = false;
    std::vector<std::pair<std::string, std::string>> dropped;
    std::int64_t cacheBefore = 0;
    // Set by restamp.
    std::optional<std::int64_t> exchangeSchemaVersion;
};

} // namespace

LeadStoreDatabase::RecordWrite::RecordWrite(std::unique_ptr<State> state)
    : state_(std::move(state)) {}

LeadStoreDatabase::RecordWrite::~RecordWrite() {
    if (!state_) return;
    sqlite3* db = state_->db;
    const std::string cache =
        "PRAGMA cache_size = " + std::to_string(static_cast<RecordWriteRows&>(*state_).cacheBefore);
    // Rolled back here unless it committed.
    state_.reset();
    sqlite3_exec(db, dropScratchTables, nullptr, nullptr, nullptr);
    sqlite3_exec(db, cache.c_str(), nullptr, nullptr, nullptr);
}

Result<std::unique_ptr<LeadStoreDatabase::RecordWrite>, StoreError>
LeadStoreDatabase::beginRecordWrite(Merge merge) {
    try {
        sqlite3* db = writer();
        Transaction transaction(db);
        exec(db, scratchTables);
        auto state = std::make_unique<RecordWriteRows>(db, std::move(transaction),
                                                       merge == Merge::newerWins);
        state->cacheBefore = pragmaInteger(db, "PRAGMA cache_size");
        const std::string cache = "PRAGMA cache_size = -" + std::to_string(recordWriteCacheKiB);
        exec(db, cache.c_str());
        state->revision = metaValue(db, "revision") + 1;
        state->bulkRows = std::max(leastBulkRows,
                                   pragmaInteger(db, "SELECT (SELECT count(*) FROM caught_posts) + "
                                                     "(SELECT count(*) FROM leads)") /
                                       4);
        return std::unique_ptr<RecordWrite>(new RecordWrite(std::move(state)));
    } catch (const StoreError& e) {
        return e;
    }
}

namespace {

using Put = LeadStoreDatabase::RecordWrite::Put;

// The account a row of `T` is filed under, as its filing names it.
std::string filedAccount(const std::string&, const CaughtPost& post) {
    return LeadStore::accountId(post.post);
}
std::string filedAccount(const std::string&, const HarvestedLead& lead) {
    return lead.accountId;
}
std::string filedAccount(const std::string& key, const AccountOverlay&) {
    return key;
}
template <class T> std::optional<std::string> filedAccount(const std::string&, const T&) {
    return std::nullopt;
}

template <class T> T decodedRow(const std::string& key, std::string_view body) {
    std::map<std::string, T> one;
    decodeInto(one, key, body);
    return std::move(one.begin()->second);
}

// How the key's record stands against the row held before the write, noted for the key; for a
// key put before, against that row as the first put noted it (the row itself when the first
// put left it alone).
template <class T>
LeadStoreDatabase::RecordWrite::Counted
countPut(RecordWriteRows& s, const char* table, const std::string& key, const T& record,
         const std::optional<T>& stored, std::string_view storedBody) {
    const Put first = !stored ? Put::added : *stored == record ? Put::unchanged : Put::changed;
    auto bindOriginal = [&](Statement& statement, int index, Put now, std::string_view original) {
        if (now == Put::changed)
            statement.bind(index, original);
        else
            statement.bindNull(index);
    };
    s.seen.bind(1, std::string_view(table))
        .bind(2, std::string_view(key))
        .bind(3, static_cast<std::int64_t>(first));
    bindOriginal(s.seen, 4, first, storedBody);
    s.seen.run();
    if (sqlite3_changes(s.db) == 1) {
        if (first != Put::unchanged) ++s.movedKeys;
        return {first, std::nullopt};
    }
    s.seenBefore.bind(1, std::string_view(table)).bind(2, std::string_view(key));
    if (!s.seenBefore.step()) throw StoreError("no note of a record put before");
    const auto before = static_cast<Put>(s.seenBefore.integer(0));
    std::optional<std::string> original;
    if (s.seenBefore.isText(1)) original.emplace(s.seenBefore.text(1));
    s.seenBefore.reset();
    Put now = Put::added;
    if (before == Put::unchanged) {
        now = first;
        if (now == Put::changed) original.emplace(storedBody);
    } else if (before == Put::changed) {
        if (!original) throw StoreError("no note of the row a record replaced");
        now = decodedRow<T>(key, *original) == record ? Put::unchanged : Put::changed;
    }
    s.seenAgain.bind(1, static_cast<std::int64_t>(now));
    bindOriginal(s.seenAgain, 2, now, original ? std::string_view(*original) : std::string_view());
    s.seenAgain.bind(3, std::string_view(table)).bind(4, std::string_view(key)).run();
    s.movedKeys += (now != Put::unchanged) - (before != Put::unchanged);
    return {now, before};
}

template <class T>
LeadStoreDatabase::RecordWrite::Counted putRow(RecordWriteRows& s, const std::string& key,
                                               const T& record) {
    const char* table = tableOf<T>();
    RecordWriteRows::TableStatements& statements = s.statements(table);
    std::optional<T> stored;
    std::string storedBody;
    if (statements.body.bind(1, std::string_view(key)).step()) {
        storedBody = statements.body.text(0);
        stored = decodedRow<T>(key, storedBody);
    }
    statements.body.reset();
    // A merge never puts an older record over a newer row (each key comes once to a merge).
    if (s.newerWins && stored && !(*stored == record) &&
        !ImportedRecordRules::isNewer(record, *stored))
        return {Put::kept, std::nullopt};
    const auto counted = countPut(s, table, key, record, stored, storedBody);
    // The row is as the record has it already.
    if (stored && *stored == record) return counted;
    constexpr bool filed = std::is_same_v<T, CaughtPost>;
    constexpr bool lead = std::is_same_v<T, HarvestedLead>;
    // A merge written in pieces keeps its indexes: rebuilding them for each piece costs more.
    if (++s.movedRows == s.bulkRows && !s.newerWins) s.beginBulk();
    // A row that was not there is in no totals.
    if constexpr (filed)
        if (stored) s.filing.unfile(key);
    if constexpr (lead)
        if (stored) s.leadFiling.unfile(*stored);
    const std::string body = encoded(record);
    statements.upsert.bind(1, std::string_view(key)).bind(2, std::string_view(body)).run();
    if (s.undo) {
        s.undo->bind(1, std::string_view(table)).bind(2, std::string_view(key));
        if (stored)
            s.undo->bind(3, std::string_view(storedBody));
        else
            s.undo->bindNull(3);
        s.undo->bind(4, std::string_view(body)).run();
    }
    if constexpr (filed) s.filing.file(key, record);
    std::optional<T> written;
    if constexpr (lead) {
        written = decodedLead(key, body);
        s.leadFiling.file(key, *written);
    }
    // The accounts the row was and is filed under are refiled once, when the write commits.
    if (stored)
        if (std::optional<std::string> was = filedAccount(key, *stored)) s.movedAccount(*was);
    if (std::optional<std::string> is = filedAccount(key, written ? *written : record))
        s.movedAccount(*is);
    if (!s.bulk)
        s.moved.bind(1, s.revision)
            .bind(2, std::string_view(table))
            .bind(3, std::string_view(key))
            .run();
    return counted;
}

} // namespace

template <class T>
Result<LeadStoreDatabase::RecordWrite::Counted, StoreError>
LeadStoreDatabase::RecordWrite::putRecord(const std::string& key, const T& record) {
    try {
        return putRow(static_cast<RecordWriteRows&>(*state_), key, record);
    } catch (const StoreError& e) {
        return e;
    }
}

#define QY_RECORD_WRITE_PUT(T)                                                                     \
    Result<LeadStoreDatabase::RecordWrite::Counted, StoreError>                                    \
    LeadStoreDatabase::RecordWrite::put(const std::string& key, const T& record) {                 \
        return putRecord(key, record);                                                             \
    }
QY_RECORD_WRITE_PUT(Monitor)
QY_RECORD_WRITE_PUT(MonitorRun)
QY_RECORD_WRITE_PUT(CaughtPost)
QY_RECORD_WRITE_PUT(HarvestedLead)
QY_RECORD_WRITE_PUT(AccountOverlay)
QY_RECORD_WRITE_PUT(MonitorClientMutationRecord)
#undef QY_RECORD_WRITE_PUT

void LeadStoreDatabase::RecordWrite::restamp(std::int64_t revision,
                                             std::int64_t exchangeSchemaVersion) {
    auto& s = static_cast<RecordWriteRows&>(*state_);
    s.revision = revision;
    s.exchangeSchemaVersion = exchangeSchemaVersion;
}

bool LeadStoreDatabase::RecordWrite::moved() const {
    return static_cast<const RecordWriteRows&>(*state_).movedKeys > 0;
}

std::int64_t LeadStoreDatabase::RecordWrite::revision() const {
    return state_->revision;
}

Result<void, StoreError> LeadStoreDatabase::RecordWrite::commit() {
    auto& s = static_cast<RecordWriteRows&>(*state_);
    sqlite3* db = s.db;
    try {
        // The statements end before the schema changes and the commit, which they would
        // otherwise hold up.
        s.tables.clear();
        if (s.bulk) s.endBulk();
        accountfiling::refileListed(db, "temp.record_write_accounts");
        setMetaValue(db, "revision", s.revision);
        if (s.exchangeSchemaVersion)
            setMetaValue(db, "exchangeSchemaVersion", *s.exchangeSchemaVersion);
        // A bulk or restamped write kept none of its moved keys: every copy older than it loads
        // afresh.
        const std::int64_t floor =
            s.bulk || s.exchangeSchemaVersion
                ? s.revision
                : std::max(metaValue(db, "changesFloor"), s.revision - keptRevisions);
        if (s.exchangeSchemaVersion) {
            // Its keys were noted at the revision it began at, which may lie above its own.
            exec(db, "DELETE FROM changes");
            setMetaValue(db, "changesFloor", floor);
        } else if (floor > metaValue(db, "changesFloor")) {
            Statement prune(db, "DELETE FROM changes WHERE revision <= ?");
            prune.bind(1, floor).run();
            setMetaValue(db, "changesFloor", floor);
        }
        s.transaction.commit();
        return {};
    } catch (const StoreError& e) {
        return e;
    }
}

Result<std::int64_t, StoreError> LeadStoreDatabase::undoMerges(std::size_t chunk) {
    std::int64_t putBack = 0;
    try {
        // The notes live on the connection the pieces were written through.
        sqlite3* db = writer();
        exec(db, mergeNotes);
        for (;;) {
            LeadStorePayload payload;
            LeadStoreChanges touched;
            std::vector<std::pair<std::string, std::string>> noted;
            {
                Statement next(db, "SELECT kind, key, original, written FROM temp.merge_undo "
                                   "ORDER BY rowid LIMIT ?");
                next.bind(1, static_cast<std::int64_t>(chunk));
                while (next.step()) {
                    const std::string kind(next.text(0)), key(next.text(1));
                    noted.emplace_back(kind, key);
                    forEachKind([&](auto k) {
                        if (kind != k.table) return;
                        Statement current(db,
                                          ("SELECT body FROM " + kind + " WHERE key = ?").c_str());
                        current.bind(1, std::string_view(key));
                        const bool there = current.step();
                        // Another writer changed the row since: its change stands.
                        if (!there || current.text(0) != next.text(3)) return;
                        (touched.*k.moved).insert(key);
                        if (next.isText(2)) decodeInto(payload.*k.records, key, next.text(2));
                    });
                }
            }
            if (noted.empty()) return putBack;
            if (!touched.empty()) {
                payload.revision = metaValue(db, "revision") + 1;
                if (auto written = write(payload, touched); !written.ok()) return written.error();
            }
            Statement done(db, "DELETE FROM temp.merge_undo WHERE kind = ? AND key = ?");
            for (const auto& [kind, key] : noted) {
                done.bind(1, std::string_view(kind)).bind(2, std::string_view(key)).run();
            }
            putBack += static_cast<std::int64_t>(
                touched.monitors.size() + touched.runs.size() + touched.caughtPosts.size() +
                touched.leads.size() + touched.accounts.size() + touched.clientMutations.size());
        }
    } catch (const StoreError& e) {
        return e;
    }
}

void LeadStoreDatabase::forgetMerges() {
    if (writer_)
        sqlite3_exec(writer_, "DROP TABLE IF EXISTS temp.merge_undo", nullptr, nullptr, nullptr);
}

} // namespace quarry
