// Writes of the lead store database: the rows a mutation touched in one transaction, and the
// record write that puts records in one at a time (a bulk load, an import's merge and its undo).

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "QuarryEngine/Store/ImportedRecordRules.h"
#include "QuarryEngine/Store/LeadStoreAccountFiling.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreDatabaseDetail.h"
#include "QuarryEngine/Store/LeadStoreDatabaseFiling.h"

namespace quarry {

using namespace storedb;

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
        accountfiling::Filing accounts(db);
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
                accounts.before(table, key);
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
                accounts.after(table, key);
                moved.bind(1, revision)
                    .bind(2, std::string_view(table))
                    .bind(3, std::string_view(key))
                    .run();
            }
        });
        accounts.finish();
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
