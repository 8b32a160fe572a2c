// Reads of the lead store database for the lead inbox and the accounts: the leads a row at a
// time in each inbox order, the kept facet counts, and what an account is built from.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreDatabaseDetail.h"
#include "QuarryEngine/Store/LeadStoreDatabaseFiling.h"

namespace quarry {

using namespace storedb;

// Answers the lead inbox and the account view from SQLite. leadRows picks an ORDER BY, prepares
// one select and hands it to a Cursor; next() then steps that statement and decodes a single body,
// so a long inbox need not be held in memory whole. The facet lists, counts and account rows rely
// on columns and totals that LeadFiling and PostFiling maintain on writes, so a row written
// without filing would be missed or miscounted here. The methods share the connection db_, and a
// StoreError thrown inside them comes back as the error side of the Result.
struct LeadStoreDatabase::LeadRows::Cursor {
    Statement select;
};

LeadStoreDatabase::LeadRows::LeadRows(std::unique_ptr<Cursor> cursor)
    : cursor_(std::move(cursor)) {}
// Defaulted here, where Cursor is a complete type, because the unique_ptr must see the whole type
// to delete it.
LeadStoreDatabase::LeadRows::~LeadRows() = default;

// Moves on by one lead in the order leadRows chose. An empty optional means the rows have run out,
// which a caller must tell apart from an error.
Result<std::optional<LeadStoreDatabase::KeyedLead>, StoreError>
LeadStoreDatabase::LeadRows::next() {
    try {
        Statement& select = cursor_->select;
        if (!select.step()) return std::optional<KeyedLead>();
        std::string key(select.text(0));
        // Decoded before the return moves the key away, since decoding needs the key as well.
        HarvestedLead lead = decodedLead(key, select.text(1));
        const Timestamp orderTime = Timestamp::fromMicroseconds(select.integer(2));
        return std::optional<KeyedLead>(KeyedLead{std::move(key), std::move(lead), orderTime});
    } catch (const StoreError& e) {
        return e;
    }
}

// Prepares the select without stepping it, so reading starts with the first next(). The returned
// rows own a statement on db_ and must be gone before the connection is closed.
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
    // Only the time is turned round: leads with equal times still go by ascending id and key, so
    // this is not the exact reverse of newestPost.
    case LeadInboxSort::oldestPost:
        order = "order_time, id, key";
        break;
    // Equal counts fall back to the later post_time: of two leads with 50 views, the newer comes
    // first. LeadFiling files a missing count as -1, so such leads follow those with 0.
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
        // An ORDER BY cannot be a bound parameter, so it is joined into the text; it only comes
        // from the literals above.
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

// Lists the values that at least one lead has for a kind, which LeadFiling writes as "state",
// "monitor" or "tag". An unknown kind gives an empty list.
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

// Reads the kept total instead of counting leads. LeadFiling drops a facet's row once it falls to
// zero, so a value no lead has finds no row; sum is then NULL and coalesce makes it 0.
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

// The bound is in microseconds since 1970 and is inclusive. A lead whose post has no time counts
// by its star time, because that is what post_time then holds.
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

// Expects the key in the form ContactKeys::postKey gives, as that is what LeadFiling puts in
// post_key. Several leads may share one post.
Result<std::vector<LeadStoreDatabase::KeyedLead>, StoreError>
LeadStoreDatabase::leadsOfPost(const std::string& postKey) {
    try {
        Statement select(db_, "SELECT key, body FROM leads WHERE post_key = ? ORDER BY key");
        select.bind(1, std::string_view(postKey));
        std::vector<KeyedLead> out;
        while (select.step()) {
            std::string key(select.text(0));
            HarvestedLead lead = decodedLead(key, select.text(1));
            // The order time is not selected here, so it stays at its default and must not be used
            // for sorting.
            out.push_back(KeyedLead{std::move(key), std::move(lead), Timestamp{}});
        }
        return out;
    } catch (const StoreError& e) {
        return e;
    }
}

// Builds the account's posts and leads from their filed columns without decoding bodies, so only
// the fields set below are filled. These partial records must not be written back as whole ones.
Result<LeadStoreDatabase::AccountRows, StoreError>
LeadStoreDatabase::accountRows(const std::string& account) {
    try {
        AccountRows out;
        // An account's rows mostly name the same few monitors: each list is decoded once.
        std::map<std::string, std::vector<std::string>, std::less<>> decodedLists;
        // Returns a reference into the map, which stays valid as later lists are added. The map's
        // std::less<> lets find take the string_view without making a string for lists already
        // known.
        auto monitorIds = [&](std::string_view text) -> const std::vector<std::string>& {
            if (auto known = decodedLists.find(text); known != decodedLists.end())
                return known->second;
            try {
                return decodedLists
                    .emplace(std::string(text), CoreJSON::decode<std::vector<std::string>>(text))
                    .first->second;
            } catch (const std::exception& e) {
                // Turned into a StoreError so that the outer catch returns it; another exception
                // type would leave the method.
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
            // post_time falls back to the star time when filed, so postedAt is set here even for a
            // lead whose post has none.
            l.sourcePost.postedAt = Timestamp::fromMicroseconds(leads.integer(4));
            l.starredAt = Timestamp::fromMicroseconds(leads.integer(5));
            l.updatedAt = Timestamp::fromMicroseconds(leads.integer(6));
            // The columns keep only whether a lead is active, not when it was archived. The star
            // time stands in so that the lead reads as archived; it is not the real archive time.
            if (leads.integer(7) == 0) l.archivedAt = l.starredAt;
            l.monitorIds = monitorIds(leads.text(8));
        }
        Statement overlay(db_, "SELECT body FROM account_overlays WHERE key = ?");
        overlay.bind(1, std::string_view(account));
        // An account without an overlay leaves out.overlay as constructed, which is not an error.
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

// EXISTS yields an overlay once however many leads its account has, where a join would repeat it.
// Overlays of accounts known only from caught posts are left out.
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

} // namespace quarry
