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

namespace quarry::accountfiling {

// Named apart from the database file's own helpers, which may share a compile unit with these.
namespace {

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
    const int code = sqlite3_errcode(db) & 0xff;
    throw FilingFailure(std::string(what) + ": " + sqlite3_errmsg(db),
                        code == SQLITE_BUSY || code == SQLITE_LOCKED);
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, sql);
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, sql);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view text) {
        if (sqlite3_bind_text(stmt_, index, text.data() ? text.data() : "",
                              static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            fail(db_, "bind");
        return *this;
    }
    Statement& bind(int index, const std::optional<Timestamp>& time) {
        const int rc = time ? sqlite3_bind_int64(stmt_, index, time->microsecondsSince1970())
                            : sqlite3_bind_null(stmt_, index);
        if (rc != SQLITE_OK) fail(db_, "bind");
        return *this;
    }
    Statement& bind(int index, std::int64_t value) {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
        return *this;
    }
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(db_, "step");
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
    std::optional<std::string> optionalText(int column) {
        if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::nullopt;
        return std::string(text(column));
    }
    // Any value as text (numbers in their decimal form); absent for no value.
    std::optional<std::string> anyText(int column) {
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
        return std::string(text(column));
    }
    std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    std::optional<Timestamp> time(int column) {
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
        return Timestamp::fromMicroseconds(integer(column));
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

template <class T> T decoded(std::string_view what, std::string_view text) {
    try {
        return CoreJSON::decode<T>(text);
    } catch (const std::exception& e) {
        throw FilingFailure(std::string(what) + " does not decode: " + e.what(), false);
    }
}

std::string encodedList(const std::vector<std::string>& values) {
    try {
        return CoreJSON::encode(values);
    } catch (const std::exception& e) {
        throw FilingFailure(e.what(), false);
    }
}

// What an account is built from, read by the indexes that hold each column (as the inbox reads
// it): the posts' and leads' account columns, in key order, and the overlay.
LeadStoreDatabase::AccountRows buildRows(sqlite3* db, const std::string& account) {
    LeadStoreDatabase::AccountRows out;
    Statement posts(db, "SELECT id, handle, display_name, first_caught, last_caught, monitors "
                        "FROM caught_posts WHERE account = ? ORDER BY key");
    posts.bind(1, std::string_view(account));
    while (posts.step()) {
        CaughtPost& p = out.posts.emplace_back();
        p.id = posts.text(0);
        p.post.handle = posts.text(1);
        p.post.displayName = posts.optionalText(2);
        p.firstCaughtAt = Timestamp::fromMicroseconds(posts.integer(3));
        p.lastCaughtAt = Timestamp::fromMicroseconds(posts.integer(4));
        p.monitorIds = decoded<std::vector<std::string>>("monitor list", posts.text(5));
    }
    Statement leads(db, "SELECT id, post_id, handle, display_name, post_time, starred_at, "
                        "updated_at, active, monitors FROM leads WHERE account = ? ORDER BY key");
    leads.bind(1, std::string_view(account));
    while (leads.step()) {
        HarvestedLead& l = out.leads.emplace_back();
        l.id = leads.text(0);
        l.postId = leads.text(1);
        l.sourcePost.handle = leads.text(2);
        l.sourcePost.displayName = leads.optionalText(3);
        l.sourcePost.postedAt = Timestamp::fromMicroseconds(leads.integer(4));
        l.starredAt = Timestamp::fromMicroseconds(leads.integer(5));
        l.updatedAt = Timestamp::fromMicroseconds(leads.integer(6));
        if (leads.integer(7) == 0) l.archivedAt = l.starredAt;
        l.monitorIds = decoded<std::vector<std::string>>("monitor list", leads.text(8));
    }
    Statement overlay(db, "SELECT body FROM account_overlays WHERE key = ?");
    overlay.bind(1, std::string_view(account));
    if (overlay.step())
        out.overlay = decoded<AccountOverlay>("account overlay " + account, overlay.text(0));
    return out;
}

// The account's kept rows rebuilt from its own rows, or removed when it has none left.
void refile(sqlite3* db, const std::string& account) {
    const auto rows = buildRows(db, account);
    const auto built = LeadStore::accountFromRows(account, rows.posts, rows.leads, rows.overlay);
    Statement unlist(db, "DELETE FROM account_handles WHERE account = ?");
    unlist.bind(1, std::string_view(account)).run();
    if (!built) {
        Statement remove(db, "DELETE FROM accounts WHERE key = ?");
        remove.bind(1, std::string_view(account)).run();
        return;
    }
    std::int64_t active = 0, archived = 0;
    std::optional<Timestamp> latestStarred;
    for (const HarvestedLead& l : rows.leads) {
        ++(l.active() ? active : archived);
        if (!latestStarred || *latestStarred < l.starredAt) latestStarred = l.starredAt;
    }
    Statement keep(db, "INSERT OR REPLACE INTO accounts(key, handle, prior_handles, "
                       "last_surfaced, tags, starred, active_leads, archived_leads, "
                       "latest_starred) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    keep.bind(1, std::string_view(account))
        .bind(2, std::string_view(built->handle))
        .bind(3, std::string_view(encodedList(built->priorHandles)))
        .bind(4, built->lastSurfacedAt)
        .bind(5, std::string_view(encodedList(built->tags)))
        .bind(6, std::string_view(encodedList(built->starredPostIds)))
        .bind(7, active)
        .bind(8, archived)
        .bind(9, latestStarred)
        .run();
    // Every name the account goes by, as the loaded store maps handles to accounts.
    std::set<std::string> handles{LeadStore::normalizedHandle(built->handle)};
    for (const auto& h : built->priorHandles) handles.insert(LeadStore::normalizedHandle(h));
    Statement list(db, "INSERT OR IGNORE INTO account_handles(handle, account) VALUES(?, ?)");
    for (const auto& h : handles)
        list.bind(1, std::string_view(h)).bind(2, std::string_view(account)).run();
}

template <class T, class F> Result<T, LeadStoreDatabase::LoadError> reading(F&& read) {
    try {
        return read();
    } catch (const FilingFailure& e) {
        return LeadStoreDatabase::LoadError{e.what(), e.busy};
    }
}

} // namespace

void addTables(sqlite3* db) {
    exec(db, R"(CREATE TABLE accounts(key TEXT PRIMARY KEY, handle TEXT NOT NULL,
                                      prior_handles TEXT NOT NULL, last_surfaced INTEGER,
                                      tags TEXT NOT NULL, starred TEXT NOT NULL,
                                      active_leads INTEGER NOT NULL,
                                      archived_leads INTEGER NOT NULL,
                                      latest_starred INTEGER) WITHOUT ROWID;
       CREATE TABLE account_handles(handle TEXT NOT NULL, account TEXT NOT NULL,
                                    PRIMARY KEY(handle, account)) WITHOUT ROWID;
       CREATE INDEX account_handles_by_account ON account_handles(account);)");
    refileAll(db);
}

void refileAll(sqlite3* db) {
    std::vector<std::string> accounts;
    {
        Statement select(db, "SELECT account FROM caught_posts UNION SELECT account FROM leads "
                             "UNION SELECT key FROM account_overlays");
        while (select.step()) accounts.emplace_back(select.text(0));
    }
    for (const auto& account : accounts) refile(db, account);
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
        Statement& s = table == "caught_posts" ? post : lead;
        s.bind(1, key);
        std::optional<std::pair<std::string, std::string>> out;
        if (s.step()) {
            std::string all;
            const int n = table == "caught_posts" ? 7 : 10;
            for (int c = 0; c < n; ++c) {
                // A unit separator after each column, a record separator for no value.
                if (auto t = s.anyText(c))
                    all += *t;
                else
                    all += '\x1e';
                all += '\x1f';
            }
            out.emplace(std::string(s.text(0)), std::move(all));
        }
        s.reset();
        return out;
    }

    sqlite3* db;
    Statement post, lead;
    std::map<std::string, std::optional<std::pair<std::string, std::string>>> pending;
    std::set<std::string> moved;
};

Filing::Filing(sqlite3* db) : state_(std::make_unique<State>(db)) {}
Filing::~Filing() = default;

void Filing::before(std::string_view table, std::string_view key) {
    if (table == "account_overlays") {
        state_->moved.emplace(key);
        return;
    }
    if (table != "caught_posts" && table != "leads") return;
    state_->pending[std::string(table) + '\0' + std::string(key)] = state_->columns(table, key);
}

void Filing::after(std::string_view table, std::string_view key) {
    if (table != "caught_posts" && table != "leads") return;
    const auto found = state_->pending.find(std::string(table) + '\0' + std::string(key));
    if (found == state_->pending.end()) return;
    const auto now = state_->columns(table, key);
    if (now != found->second) {
        if (found->second) state_->moved.insert(found->second->first);
        if (now) state_->moved.insert(now->first);
    }
    state_->pending.erase(found);
}

void Filing::finish() {
    for (const auto& account : state_->moved) refile(state_->db, account);
    state_->moved.clear();
}

} // namespace quarry::accountfiling

namespace quarry {

Result<std::vector<LeadStoreDatabase::AccountSummary>, LeadStoreDatabase::LoadError>
LeadStoreDatabase::accountSummaries() {
    return accountfiling::reading<std::vector<AccountSummary>>([&] {
        std::vector<AccountSummary> out;
        accountfiling::Statement select(
            db_, "SELECT key, handle, prior_handles, last_surfaced, tags, starred, "
                 "active_leads, archived_leads, latest_starred FROM accounts "
                 "ORDER BY key");
        while (select.step()) {
            AccountSummary& a = out.emplace_back();
            a.id = select.text(0);
            a.handle = select.text(1);
            a.priorHandles =
                accountfiling::decoded<std::vector<std::string>>("handle list", select.text(2));
            a.lastSurfacedAt = select.time(3);
            a.tags = accountfiling::decoded<std::vector<std::string>>("tag list", select.text(4));
            a.starredPostIds =
                accountfiling::decoded<std::vector<std::string>>("star list", select.text(5));
            a.activeLeads = select.integer(6);
            a.archivedLeads = select.integer(7);
            a.latestStarredAt = select.time(8);
        }
        return out;
    });
}

Result<std::string, LeadStoreDatabase::LoadError>
LeadStoreDatabase::accountNamed(const std::string& key) {
    return accountfiling::reading<std::string>([&] {
        accountfiling::Statement own(db_, "SELECT 1 FROM accounts WHERE key = ?");
        own.bind(1, std::string_view(key));
        if (own.step()) return key;
        accountfiling::Statement owner(db_, "SELECT account FROM account_handles WHERE handle = ? "
                                            "ORDER BY account LIMIT 1");
        owner.bind(1, std::string_view(key));
        return owner.step() ? std::string(owner.text(0)) : key;
    });
}

Result<LeadStoreDatabase::AccountRows, LeadStoreDatabase::LoadError>
LeadStoreDatabase::accountBuildRows(const std::string& account) {
    return accountfiling::reading<AccountRows>(
        [&] { return accountfiling::buildRows(db_, account); });
}

Result<std::vector<CaughtPost>, LeadStoreDatabase::LoadError>
LeadStoreDatabase::accountPosts(const std::string& account) {
    return accountfiling::reading<std::vector<CaughtPost>>([&] {
        std::vector<CaughtPost> out;
        accountfiling::Statement select(
            db_, "SELECT key, body FROM caught_posts WHERE account = ? ORDER BY key");
        select.bind(1, std::string_view(account));
        while (select.step())
            out.push_back(accountfiling::decoded<CaughtPost>(
                "record " + std::string(select.text(0)), select.text(1)));
        return out;
    });
}

Result<std::vector<HarvestedLead>, LeadStoreDatabase::LoadError>
LeadStoreDatabase::accountLeads(const std::string& account) {
    return accountfiling::reading<std::vector<HarvestedLead>>([&] {
        std::vector<HarvestedLead> out;
        accountfiling::Statement select(
            db_, "SELECT key, body FROM leads WHERE account = ? ORDER BY key");
        select.bind(1, std::string_view(account));
        while (select.step())
            out.push_back(accountfiling::decoded<HarvestedLead>(
                "record " + std::string(select.text(0)), select.text(1)));
        return out;
    });
}

} // namespace quarry
