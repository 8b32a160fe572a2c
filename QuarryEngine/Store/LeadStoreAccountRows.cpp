// The accounts' kept rows: one per account with what the account list filters and orders by,
// and the handles each account has had, refiled from the account's own rows whenever a write
// moves one of them.

#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreAccountFiling.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/SQLiteStatement.h"
#include "QuarryEngine/Store/StoreError.h"

namespace quarry::accountfiling {

// Named apart from the database file's own helpers, which may share a compile unit with these
// (and not anonymous, since the filing's state holds its statements).
namespace internal {

// The mask drops SQLite's extended part and leaves the primary code: SQLITE_BUSY_SNAPSHOT is 517,
// and 517 & 0xff is 5, SQLITE_BUSY. Without it, the extended forms of a lock would be reported as
// plain failures. The code and message belong to the last call on `db`, so this has to run before
// anything else uses the connection.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
    const int code = sqlite3_errcode(db) & 0xff;
    const bool busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db), busy,
                     busy ? StoreReadCause::locked : StoreReadCause::failed);
}

// This file's failures, for the statements.
struct FilingFailures {
    [[noreturn]] static void raise(sqlite3* db, std::string_view what) { fail(db, what); }
};
using Statement = SQLiteStatement<FilingFailures>;

void exec(sqlite3* db, const char* sql) {
    execSQL<FilingFailures>(db, sql);
}

// Rethrows a decoding error as a StoreError, since that is the one type `reading()` turns into a
// returned error. `what` names the record, so the message tells which one is broken.
template <class T> T decoded(std::string_view what, std::string_view text) {
    try {
        return CoreJSON::decode<T>(text);
    } catch (const std::exception& e) {
        throw StoreError(std::string(what) + " does not decode: " + e.what());
    }
}

std::string encodedList(const std::vector<std::string>& values) {
    try {
        return CoreJSON::encode(values);
    } catch (const std::exception& e) {
        throw StoreError(e.what());
    }
}

// Rebuilds accounts' kept rows from their own rows, or removes them when none are left; its
// statements are prepared once for all the accounts of a write. Each field is what `account()`
// builds from the same rows, found by queries over the account's index entries alone (so that a
// write costs no more for an account with many posts).
class Refiler {
public:
    // Preparing a statement needs its tables to exist, so a Refiler can only be built once
    // `accounts` and `account_handles` have been created. The extra ORDER BY terms after the time
    // settle ties, so that equal times still give the same latest row on every run.
    explicit Refiler(sqlite3* db)
        : latestPost_(db, "SELECT handle FROM caught_posts WHERE account = ? "
                          "ORDER BY last_caught DESC, id DESC, first_caught, key LIMIT 1"),
          postHandles_(db, "SELECT DISTINCT handle FROM caught_posts WHERE account = ?"),
          postTimes_(db, "SELECT count(*), max(last_caught) FROM caught_posts WHERE account = ?"),
          latestLead_(db, "SELECT handle FROM leads WHERE account = ? "
                          "ORDER BY updated_at DESC, id DESC, key LIMIT 1"),
          leadHandles_(db, "SELECT DISTINCT handle FROM leads WHERE account = ?"),
          leadCounts_(db, "SELECT count(*), coalesce(sum(active), 0), max(starred_at) FROM leads "
                          "WHERE account = ?"),
          overlay_(db, "SELECT body FROM account_overlays WHERE key = ?"),
          handles_(db, "SELECT handle FROM account_handles WHERE account = ?"),
          unlist_(db, "DELETE FROM account_handles WHERE handle = ? AND account = ?"),
          list_(db, "INSERT INTO account_handles(handle, account) VALUES(?, ?)"),
          remove_(db, "DELETE FROM accounts WHERE key = ?"),
          keep_(db, "INSERT OR REPLACE INTO accounts(key, handle, prior_handles, "
                    "last_surfaced, tags, active_leads, archived_leads, latest_starred) "
                    "VALUES(?, ?, ?, ?, ?, ?, ?, ?)") {}

    // Works from what the tables hold at this moment, so it has to run after the source rows are
    // written. Running it again with nothing changed leaves the same kept rows. Each statement is
    // reset once its values are copied out, because it serves the next account too.
    void refile(const std::string& account) {
        const std::string_view key(account);
        postTimes_.bind(1, key);
        // An aggregate without GROUP BY gives one row even for an account with no posts (count 0,
        // max NULL), so the result of the step needs no check.
        postTimes_.step();
        const std::int64_t posts = postTimes_.integer(0);
        const std::optional<Timestamp> lastCaught = postTimes_.time(1);
        postTimes_.reset();
        leadCounts_.bind(1, key);
        leadCounts_.step();
        // `sum` over no rows is NULL, which the query's coalesce turns into 0.
        const std::int64_t leads = leadCounts_.integer(0), active = leadCounts_.integer(1);
        const std::optional<Timestamp> latestStarred = leadCounts_.time(2);
        leadCounts_.reset();
        std::optional<AccountOverlay> overlay;
        overlay_.bind(1, key);
        if (overlay_.step())
            overlay = decoded<AccountOverlay>("account overlay " + account, overlay_.text(0));
        overlay_.reset();
        // An overlay alone is enough to keep an account that has neither posts nor leads.
        const bool exists = posts > 0 || leads > 0 || overlay;

        // The handle of the latest post, else of the latest lead, else the id.
        std::string source = account;
        // Any post outranks all leads here: a lead updated after the latest post still doesn't
        // supply the handle.
        Statement& latest = posts > 0 ? latestPost_ : latestLead_;
        if (posts > 0 || leads > 0) {
            latest.bind(1, key);
            if (latest.step()) source = latest.text(0);
            latest.reset();
        }
        // Normalised for comparing only; the kept row stores `source` in the spelling it was found
        // in.
        const std::string current = LeadStore::normalizedHandle(source);
        std::set<std::string> prior;
        if (overlay)
            for (const auto& h : overlay->priorHandles)
                prior.insert(LeadStore::normalizedHandle(h));
        // DISTINCT compares the stored spellings, so several of them may normalise to one handle;
        // the set merges those and also puts the list in a fixed order. Handles that come out
        // empty or equal to the current one are left out.
        for (Statement* distinct : {&postHandles_, &leadHandles_}) {
            distinct->bind(1, key);
            while (distinct->step())
                if (auto h = LeadStore::normalizedHandle(distinct->text(0));
                    !h.empty() && h != current)
                    prior.insert(std::move(h));
            distinct->reset();
        }
        // A handle that normalises to nothing can't name the account, so its id takes that place.
        const std::string handle = current.empty() ? account : source;
        const std::vector<std::string> priorHandles(prior.begin(), prior.end());

        // Every name the account goes by, as the loaded store maps handles to accounts; only
        // those that changed are written, since most writes leave them as they were.
        std::set<std::string> had, has;
        handles_.bind(1, key);
        while (handles_.step()) had.emplace(handles_.text(0));
        handles_.reset();
        // When the account no longer exists, `has` stays empty, and the loop below therefore
        // unlists every handle it had.
        if (exists) {
            has.insert(LeadStore::normalizedHandle(handle));
            for (const auto& h : priorHandles) has.insert(LeadStore::normalizedHandle(h));
        }
        // With `had` {a, b} and `has` {b, c}, a is deleted, c is inserted and b isn't touched.
        // `list_` is a plain INSERT, so listing b again would break the primary key.
        for (const auto& h : had)
            if (!has.contains(h)) unlist_.bind(1, std::string_view(h)).bind(2, key).run();
        for (const auto& h : has)
            if (!had.contains(h)) list_.bind(1, std::string_view(h)).bind(2, key).run();
        if (!exists) {
            remove_.bind(1, key).run();
            return;
        }
        // Replaces the whole row, so every column has to be bound. The strings made by
        // `encodedList` are temporaries that live until the end of this one expression, which is
        // why `run()` belongs in the same chain. The surfaced time is the last catch when there
        // are posts, otherwise the latest star. Archived leads are what the active sum leaves: 5
        // leads with 2 active give 3.
        keep_.bind(1, key)
            .bind(2, std::string_view(handle))
            .bind(3, std::string_view(encodedList(priorHandles)))
            .bind(4, posts > 0 ? lastCaught : latestStarred)
            .bind(5, std::string_view(
                         encodedList(overlay ? overlay->tags : std::vector<std::string>{})))
            .bind(6, active)
            .bind(7, leads - active)
            .bind(8, latestStarred)
            .run();
    }

private:
    Statement latestPost_, postHandles_, postTimes_, latestLead_, leadHandles_, leadCounts_,
        overlay_, handles_, unlist_, list_, remove_, keep_;
};

// Only a StoreError becomes a returned error; any other exception passes through to the caller.
template <class T, class F> Result<T, StoreError> reading(F&& read) {
    try {
        return read();
    } catch (const StoreError& e) {
        return e;
    }
}

} // namespace internal

using namespace internal;

// The tables must not exist yet, as the CREATE statements fail otherwise. The key over (handle,
// account) lets several accounts share a handle. Because that key starts with the handle, finding
// the handles of one account needs the separate index.
void addTables(sqlite3* db) {
    exec(db, R"(CREATE TABLE accounts(key TEXT PRIMARY KEY, handle TEXT NOT NULL,
                                      prior_handles TEXT NOT NULL, last_surfaced INTEGER,
                                      tags TEXT NOT NULL,
                                      active_leads INTEGER NOT NULL,
                                      archived_leads INTEGER NOT NULL,
                                      latest_starred INTEGER) WITHOUT ROWID;
       CREATE TABLE account_handles(handle TEXT NOT NULL, account TEXT NOT NULL,
                                    PRIMARY KEY(handle, account)) WITHOUT ROWID;
       CREATE INDEX account_handles_by_account ON account_handles(account);)");
    refileAll(db);
}

// Accounts are gathered from the posts, leads and overlays, not from `accounts`, which is what
// lets this fill a table that is still empty. UNION drops duplicates, so each account is refiled
// once.
void refileAll(sqlite3* db) {
    std::vector<std::string> accounts;
    {
        Statement select(db, "SELECT account FROM caught_posts UNION SELECT account FROM leads "
                             "UNION SELECT key FROM account_overlays");
        while (select.step()) accounts.emplace_back(select.text(0));
    }
    Refiler refiler(db);
    for (const auto& account : accounts) refiler.refile(account);
}

// `table` goes into the SQL text as it stands, since a table name can't be bound; the caller has
// to quote it where needed.
void refileListed(sqlite3* db, std::string_view table) {
    // In pieces in name order, so that no more than a piece is held and the list is not read
    // while the kept rows are written.
    const std::string sql = "SELECT account FROM " + std::string(table) +
                            " WHERE ?1 IS NULL OR account > ?1 ORDER BY account LIMIT 1000";
    Refiler refiler(db);
    std::optional<std::string> after;
    for (bool more = true; more;) {
        std::vector<std::string> piece;
        {
            Statement select(db, sql.c_str());
            if (after)
                select.bind(1, std::string_view(*after));
            else
                select.bindNull(1);
            while (select.step()) piece.emplace_back(select.text(0));
        }
        // Only an empty piece ends the loop. 2500 different accounts are read as 1000, 1000, 500
        // and then 0, in four queries.
        more = !piece.empty();
        for (const auto& account : piece) refiler.refile(account);
        // The next piece starts strictly after this name, so repeats of it that fell beyond the
        // limit are skipped, having been refiled already.
        if (more) after = piece.back();
    }
}

struct Filing::State {
    explicit State(sqlite3* db)
        : db(db), post(db, "SELECT account, id, handle, display_name, first_caught, last_caught, "
                           "monitors FROM caught_posts WHERE key = ?"),
          lead(db, "SELECT account, id, post_id, handle, display_name, post_time, starred_at, "
                   "updated_at, active, monitors FROM leads WHERE key = ?") {}

    // The row's account and its account columns as one text; absent when there is no row.
    std::optional<std::pair<std::string, std::string>> columns(std::string_view table,
                                                               std::string_view key) {
        // Anything but "caught_posts" is looked up in `leads`, so callers have to rule out other
        // tables first.
        Statement& s = table == "caught_posts" ? post : lead;
        s.bind(1, key);
        std::optional<std::pair<std::string, std::string>> out;
        if (s.step()) {
            std::string all;
            // These are the column counts of the two SELECTs above. A column added there without
            // raising its count would go uncompared, and changes to it would move no account.
            const int n = table == "caught_posts" ? 7 : 10;
            for (int c = 0; c < n; ++c) {
                // A unit separator after each column, a record separator for no value.
                if (auto t = s.anyText(c))
                    all += *t;
                else
                    all += '\x1e';
                all += '\x1f';
            }
            // Column 0 has to stay the account, because it is returned on its own as the one to
            // refile.
            out.emplace(std::string(s.text(0)), std::move(all));
        }
        s.reset();
        return out;
    }

    sqlite3* db;
    Statement post, lead;
    // Rows between `before` and `after`, under table, NUL and key, so that equal keys in the two
    // tables stay apart. An absent value means the row didn't exist before the write.
    std::map<std::string, std::optional<std::pair<std::string, std::string>>> pending;
    // A set, so a write that changes fifty rows of one account refiles it once.
    std::set<std::string> moved;
};

Filing::Filing(sqlite3* db) : state_(std::make_unique<State>(db)) {}
// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares. Accounts still noted are dropped, not refiled, so `finish()` has to be called.
Filing::~Filing() = default;

// Has to run while the old row is still in place. An overlay's key is the account itself, so it is
// noted at once without comparing columns, and `after` has nothing to do for it.
void Filing::before(std::string_view table, std::string_view key) {
    if (table == "account_overlays") {
        state_->moved.emplace(key);
        return;
    }
    if (table != "caught_posts" && table != "leads") return;
    state_->pending[std::string(table) + '\0' + std::string(key)] = state_->columns(table, key);
}

// Does nothing unless `before` was called for the same row.
void Filing::after(std::string_view table, std::string_view key) {
    if (table != "caught_posts" && table != "leads") return;
    const auto found = state_->pending.find(std::string(table) + '\0' + std::string(key));
    if (found == state_->pending.end()) return;
    const auto now = state_->columns(table, key);
    // An inserted row has only a new account and a deleted one only an old account. A row that
    // goes from account A to B notes both, since A loses what B gains.
    if (now != found->second) {
        if (found->second) state_->moved.insert(found->second->first);
        if (now) state_->moved.insert(now->first);
    }
    state_->pending.erase(found);
}

// Call it once the rows are written, as refiling reads them back. With nothing moved it returns
// before preparing the Refiler's twelve statements. If a refile throws, the noted accounts stay
// noted.
void Filing::finish() {
    if (state_->moved.empty()) return;
    Refiler refiler(state_->db);
    for (const auto& account : state_->moved) refiler.refile(account);
    state_->moved.clear();
}

} // namespace quarry::accountfiling

namespace quarry {

// Reads the kept rows alone, without touching posts or leads. One list that doesn't decode fails
// the whole call; no partial result is returned.
Result<std::vector<LeadStoreDatabase::AccountSummary>, StoreError>
LeadStoreDatabase::accountSummaries() {
    return accountfiling::internal::reading<std::vector<AccountSummary>>([&] {
        std::vector<AccountSummary> out;
        accountfiling::internal::Statement select(
            db_, "SELECT key, handle, prior_handles, last_surfaced, tags, active_leads, "
                 "archived_leads, latest_starred FROM accounts ORDER BY key");
        while (select.step()) {
            AccountSummary& a = out.emplace_back();
            a.id = select.text(0);
            a.handle = select.text(1);
            a.priorHandles = accountfiling::internal::decoded<std::vector<std::string>>(
                "handle list", select.text(2));
            a.lastSurfacedAt = select.time(3);
            a.tags = accountfiling::internal::decoded<std::vector<std::string>>("tag list",
                                                                                select.text(4));
            a.activeLeads = select.integer(5);
            a.archivedLeads = select.integer(6);
            a.latestStarredAt = select.time(7);
        }
        return out;
    });
}

// An account's own id wins over a handle: if "x" is both an id and a handle of account "y", the
// answer is "x". A handle shared by several accounts gives the lowest id, and an unknown key comes
// back unchanged, not as an error. The key is compared as given, while the filed handles are
// normalised.
Result<std::string, StoreError> LeadStoreDatabase::accountNamed(const std::string& key) {
    return accountfiling::internal::reading<std::string>([&] {
        accountfiling::internal::Statement own(db_, "SELECT 1 FROM accounts WHERE key = ?");
        own.bind(1, std::string_view(key));
        if (own.step()) return key;
        accountfiling::internal::Statement owner(
            db_, "SELECT account FROM account_handles WHERE handle = ? "
                 "ORDER BY account LIMIT 1");
        owner.bind(1, std::string_view(key));
        return owner.step() ? std::string(owner.text(0)) : key;
    });
}

// Decodes the full bodies, in key order. An account without posts gives an empty list, and one
// body that doesn't decode fails the call with its key in the message.
Result<std::vector<CaughtPost>, StoreError>
LeadStoreDatabase::accountPosts(const std::string& account) {
    return accountfiling::internal::reading<std::vector<CaughtPost>>([&] {
        std::vector<CaughtPost> out;
        accountfiling::internal::Statement select(
            db_, "SELECT key, body FROM caught_posts WHERE account = ? ORDER BY key");
        select.bind(1, std::string_view(account));
        while (select.step())
            out.push_back(accountfiling::internal::decoded<CaughtPost>(
                "record " + std::string(select.text(0)), select.text(1)));
        return out;
    });
}

// Active and archived leads come back together, as the query doesn't filter on `active`.
Result<std::vector<HarvestedLead>, StoreError>
LeadStoreDatabase::accountLeads(const std::string& account) {
    return accountfiling::internal::reading<std::vector<HarvestedLead>>([&] {
        std::vector<HarvestedLead> out;
        accountfiling::internal::Statement select(
            db_, "SELECT key, body FROM leads WHERE account = ? ORDER BY key");
        select.bind(1, std::string_view(account));
        while (select.step())
            out.push_back(accountfiling::internal::decoded<HarvestedLead>(
                "record " + std::string(select.text(0)), select.text(1)));
        return out;
    });
}

} // namespace quarry
