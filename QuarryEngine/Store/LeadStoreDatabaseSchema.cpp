// The lead store database's schema: the first one and each migration after it, run in order
// in one transaction, the database copied aside before an older schema is migrated.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "QuarryEngine/Store/AppUpdateCoordinator.h"
#include "QuarryEngine/Store/LeadStoreAccountFiling.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreDatabaseDetail.h"
#include "QuarryEngine/Store/LeadStoreDatabaseFiling.h"

namespace quarry::storedb {

namespace {

// Builds the lead store's SQLite tables and brings older ones forward, in steps that each take the
// open connection and leave the commit to their caller. migrate is the way in: it opens the
// transaction, settles which version it starts from, has an older database copied aside, runs the
// remaining steps and stamps the new version. The steps build on each other, later ones dropping
// indexes and reading columns that earlier ones made, so their order is fixed. Steps whose new
// columns come from the stored bodies also read the rows already there and fill those columns in.
void firstSchema(sqlite3* db) {
    // A write must carry the held revision plus one, so with 'revision' at 0 the first write is
    // revision 1. The changes key leads with the revision, which lets old revisions be pruned as
    // one range, and it holds a key moved twice in one revision just once.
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

// Puts what posts are looked up and counted by into columns beside the body, then files the posts
// already held. On a new database the table is empty and the loop ends after one select.
void postColumns(sqlite3* db) {
    // SQLite adds a NOT NULL column only with a default that is not null. The counts default to -1
    // so that a row not yet filed does not read as a post with zero views. The key of
    // post_monitors finds the posts of a monitor; the index by key serves the other direction.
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
    // The last key of the piece before. Going on from a key rather than an offset keeps each
    // select short and unaffected by the rows filed in between.
    std::string after;
    for (bool more = true; more;) {
        std::vector<std::pair<std::string, std::string>> piece;
        {
            // The inner block ends this statement before any row of the piece is filed, and
            // `after` does not change while it is bound.
            Statement select(db, "SELECT key, body FROM caught_posts WHERE key > ? "
                                 "ORDER BY key LIMIT 1000");
            select.bind(1, std::string_view(after));
            while (select.step()) piece.emplace_back(select.text(0), select.text(1));
        }
        // Only an empty piece ends the loop, not a short one: 2500 posts come as 1000, 1000, 500
        // and then none, in four selects.
        more = !piece.empty();
        for (const auto& [key, body] : piece) filing.file(key, decodedPost(key, body));
        // The last piece is empty, and back() on an empty vector is undefined.
        if (more) after = piece.back().first;
    }
}

void accountColumns(sqlite3* db) {
    // The index by account is dropped first because its wider successor takes the same name. With
    // the listed columns in the index itself, a query by account that needs no others can be
    // answered without reading the large bodies. The ordering indexes end in id and key, so leads
    // with equal times or counts still have a fixed order.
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
    // Without this the posts would start after the last lead's key, and those with lower keys
    // would keep the column defaults.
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
        // The step before has already filed these posts, so only the columns added here are
        // filled.
        for (const auto& [key, body] : piece) posts.fileAccountColumns(key, decodedPost(key, body));
        if (more) after = piece.back().first;
    }
}

// Where the "Newest post" and "Oldest post" orders place each lead, kept beside it: its post's
// time, else when the store first caught that post, else its star time; `timeless` says the
// post has no time, so that a later catch of the post moves it.
void leadOrderTimes(sqlite3* db) {
    // json_extract gives null for a missing time and for a JSON null alike; a body that is not
    // valid JSON counts as having a time. The second update reads `timeless`, so it must follow
    // the first, and it needs first_caught as filled by the step before. A timeless lead with
    // post_time 900 whose post was first caught at 500 gets 500; with no such post it gets 900.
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
// Keeps every index migrate uses within the array, and stops a build where a step was added
// without raising the version. Stored versions are indexes into this array, so new steps go at the
// end: a database at version 2 runs accountColumns, leadOrderTimes and accountRowsSchema.
static_assert(std::size(migrations) == LeadStoreDatabase::schemaVersion);

// The database at `path` as it is now, copied through SQLite into
// Backups/schema-migrations/<time>-schema-<from>/ under its support folder; the newest
// `LeadStoreDatabase::keptMigrationBackups` such copies are kept.
void backupBeforeMigration(const fs::path& path, std::int64_t from) {
    // The database lies one folder below the support folder, hence two parents up from the file.
    const fs::path folder = path.parent_path().parent_path() / "Backups" / "schema-migrations";
    const std::string stem =
        AppUpdateCoordinator::backupTimestamp(Timestamp::now()) + "-schema-" + std::to_string(from);
    std::error_code ec;
    for (int n = 1;; ++n) {
        const fs::path copy = folder / (n == 1 ? stem : stem + "-" + std::to_string(n));
        // symlink_status does not follow links, so even a dangling link counts as a taken name.
        // The names tried are the stem, then stem-2 up to stem-100, before giving up.
        if (fs::exists(fs::symlink_status(copy, ec))) {
            if (n < 100) continue;
            throw StoreError("no free name for the backup before the schema migration");
        }
        fs::create_directories(copy, ec);
        if (ec) throw StoreError("could not back up before the schema migration: " + ec.message());
        auto made = LeadStoreDatabase::backup(path, copy / path.filename());
        // A failed copy throws, which ends the migration before any step has run.
        if (!made.ok())
            throw StoreError("could not back up before the schema migration: " +
                             made.error().message);
        break;
    }
    // Names begin with their time, so name order is age order.
    std::vector<fs::path> copies;
    // is_directory follows links, so links are ruled out separately and are neither counted nor
    // removed.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) copies.push_back(entry.path());
    std::sort(copies.begin(), copies.end());
    const auto kept = static_cast<std::size_t>(LeadStoreDatabase::keptMigrationBackups);
    // Adding to `i` avoids subtracting from an unsigned size, which would wrap when there are
    // fewer copies than are kept. If 5 were kept, 7 copies would lose the first two and 3 would
    // lose none. A removal that fails is passed over, since the new copy is already made.
    for (std::size_t i = 0; i + kept < copies.size(); ++i) fs::remove_all(copies[i], ec);
}

} // namespace

// `from` is the version the caller read, 0 for a new database, which has nothing to copy. If
// anything throws, the transaction ends uncommitted and the old tables and old version stay
// together.
void migrate(sqlite3* db, std::int64_t from, const fs::path& path) {
    Transaction transaction(db);
    // Another process may have migrated while this one waited for the lock.
    if (from > 0) from = pragmaInteger(db, "PRAGMA user_version");
    // Taken under the write lock, so that only the process that migrates copies.
    if (from > 0 && from < LeadStoreDatabase::schemaVersion) backupBeforeMigration(path, from);
    // Runs nothing when another process has already brought the database to the current version.
    for (std::int64_t v = from; v < LeadStoreDatabase::schemaVersion; ++v) migrations[v](db);
    const std::string version =
        "PRAGMA user_version = " + std::to_string(LeadStoreDatabase::schemaVersion);
    exec(db, version.c_str());
    transaction.commit();
}

} // namespace quarry::storedb
