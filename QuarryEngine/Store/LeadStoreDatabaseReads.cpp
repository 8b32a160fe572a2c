// Reads of the lead store database: single rows, the feed and its counts, the settings
// records, what moved since a revision, and the exchange form a row at a time.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "QuarryCore/Monitor/FeedTextSearch.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreDatabaseDetail.h"
#include "QuarryEngine/Store/LeadStoreDatabaseFiling.h"

namespace quarry {

using namespace storedb;

// Reads the store back as single rows, feed pages, counts, settings, changes since a revision, and
// whole tables in key order. Methods that read a revision together with rows do so under a
// ReadSnapshot, so that both belong to the same state. The feed filters on the columns PostFiling
// keeps and decodes bodies only for the rows it returns, while unsearched counts come from the
// running totals. Methods that cover several record kinds go through forEachKind, which pairs a
// table with its member in the payload or the change list. A StoreError thrown along the way is
// returned as the error side of the Result.
Result<LeadStoreDatabase::PostRows, StoreError>
LeadStoreDatabase::postRows(const std::string& key) {
    try {
        // Revision, post and lead must come from one state; otherwise a write between the selects
        // could pair an old revision with a newer row.
        ReadSnapshot snapshot(db_);
        PostRows out;
        out.revision = metaValue(db_, "revision");
        Statement post(db_, "SELECT body FROM caught_posts WHERE key = ?");
        post.bind(1, std::string_view(key));
        // A key without a row leaves the member as constructed, so a missing post or lead is not
        // an error.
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

// The account must be in the form LeadStore::accountId gives, since PostFiling fills the column
// from it.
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

// Keeps one read transaction open across calls until endRead, so that several reads can see the
// same state. A deferred SQLite transaction takes its view at the first read after this, not here.
// If opening fails, read_ is left as it was.
Result<void, StoreError> LeadStoreDatabase::beginRead() {
    try {
        read_ = std::make_unique<OpenRead>(OpenRead{Transaction(db_, Transaction::Mode::deferred)});
        return {};
    } catch (const StoreError& e) {
        return e;
    }
}

// Destroying the held transaction ends the read. Without an open one this does nothing.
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
    // Words may be given and still yield no needle; they then filter nothing, just as if none had
    // been given. postCount makes the same test before it chooses how to count.
    const auto needle = words ? FeedTextSearch::needle(*words) : std::nullopt;
    if (needle)
        statement.bind(index, std::string_view(*needle));
    else
        statement.bindNull(index);
}

// Names the column a sort ranks by, or null for newest, which ranks by time alone. Callers join
// the name into SQL, so it must stay one of these literals.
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

// Returns one page of the feed, starting right after the post `after`, or at the top when it is
// null. Because the place is given by the anchor's sort values and not by an offset, posts caught
// ahead of it do not shift the next page.
Result<LeadStoreDatabase::FeedRows, StoreError>
LeadStoreDatabase::feedRows(const FeedCriteria& criteria, const CaughtPost* after,
                            std::int64_t limit) {
    try {
        const char* metric = metricColumn(criteria.sort);
        const std::string m = metric ? std::string("c.") + metric : std::string();
        // After the anchor: a lower metric, else an older date, else a later key.
        const std::string later = "(c.feed_time < ?6 OR (c.feed_time = ?6 AND c.key > ?5))";
        // Parameters are numbered because several occur more than once and are bound a single
        // time. A NULL monitor or needle, or a flag that asks for nothing, makes its condition
        // true for every row.
        std::string sql =
            "SELECT c.key, c.body FROM caught_posts c WHERE "
            "(?1 IS NULL OR EXISTS(SELECT 1 FROM post_monitors p WHERE p.monitor = ?1 AND "
            "p.key = c.key)) AND (?2 = 0 OR c.strong = 1) AND (?3 = 1 OR c.hidden = 0) AND "
            "(?4 = 0 OR c.seen = 0) AND (?9 IS NULL OR " +
            std::string(feedTextTest) + ") AND (?5 IS NULL OR ";
        // Must mirror the ORDER BY below, or pages would skip or repeat posts. Sorted by views
        // after an anchor with 40 views, time 1000 and key "b", the page takes a post with 30
        // views, one with 40 at time 900, and one with 40 at time 1000 and key "c", but not key
        // "a" there.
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
            // The anchor's id is compared with the row keys and its time is derived as PostFiling
            // derives feed_time: the post's own time, else when it was first caught. A different
            // fallback here would misplace posts that have no time.
            select.bind(5, std::string_view(after->id))
                .bind(6,
                      after->post.postedAt.value_or(after->firstCaughtAt).microsecondsSince1970());
            // Missing counts are filed as -1, so an anchor without one has to compare as -1 too.
            // It then comes after posts with a count of 0.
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
            // ?7 occurs in the SQL only when there is a metric.
            if (metric) select.bind(7, value);
        } else {
            // A NULL ?5 makes the whole anchor condition true, so ?6 and ?7 can stay unbound,
            // which SQLite reads as NULL.
            select.bindNull(5);
        }
        // One row beyond the page is asked for, to learn whether more follow. With a limit of 20,
        // a 21st row sets `more` and is neither decoded nor returned.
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

// Counts what the feed would list under the same criteria. Without words it adds up a few kept
// totals, so the cost does not grow with the number of posts.
Result<std::int64_t, StoreError> LeadStoreDatabase::postCount(const FeedCriteria& criteria) {
    try {
        // Words to find are not among the kept totals: the monitor's rows are counted.
        if (criteria.text && FeedTextSearch::needle(*criteria.text)) {
            // Uses the same conditions and numbers as feedRows, since feedTextTest names ?9
            // itself. The gap from ?5 to ?8 is harmless, as nothing here refers to them.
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
        // Scope 0 holds the totals over all posts, under an empty monitor, and scope 1 those by
        // monitor. The scope must be fixed: a post caught by two monitors is counted once in scope
        // 0 and twice across scope 1. sum over no rows is NULL, hence the coalesce to 0.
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

// Gives an empty optional when no post has the key, so that absence stays distinct from a failed
// read.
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

// Folds a failed read into -1. A caller that needs the reason for the failure should use
// revisionRow.
std::int64_t LeadStoreDatabase::revisionNow() {
    auto revision = revisionRow();
    return revision.ok() ? revision.value() : -1;
}

// Fills only monitors, their runs and the client mutation records, along with the revision and
// schema version. The payload's other members stay empty because they were not read, not because
// the store has none.
Result<LeadStorePayload, StoreError> LeadStoreDatabase::settingsRecords() {
    try {
        ReadSnapshot snapshot(db_);
        LeadStorePayload payload;
        payload.revision = metaValue(db_, "revision");
        payload.schemaVersion = metaValue(db_, "exchangeSchemaVersion");
        forEachKind([&](auto kind) {
            using T = typename std::decay_t<decltype(payload.*kind.records)>::mapped_type;
            // The kind is chosen by its record type at compile time, so a new kind is skipped here
            // unless its type is added to this test.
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

// Adds the current rows of the listed keys to `into`. A key that has no row is passed over without
// an error, so the caller has to notice its absence to learn that the record is gone.
Result<void, StoreError> LeadStoreDatabase::readRows(LeadStorePayload& into,
                                                     const LeadStoreChanges& keys) {
    try {
        forEachKind([&](auto kind) {
            const auto& wanted = keys.*kind.moved;
            // Spares preparing a statement for kinds in which nothing moved.
            if (wanted.empty()) return;
            const std::string sql =
                std::string("SELECT body FROM ") + kind.table + " WHERE key = ?";
            Statement row(db_, sql.c_str());
            for (const auto& key : wanted) {
                row.bind(1, std::string_view(key));
                if (row.step()) decodeInto(into.*kind.records, key, row.text(0));
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so this must come before the next key.
                row.reset();
            }
        });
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

// Decodes a whole table into a vector in key order. The table name is joined into the SQL, so it
// must be a fixed name from the code.
template <class T> std::vector<T> rowsOf(sqlite3* db, const char* table) {
    const std::string sql = std::string("SELECT key, body FROM ") + table + " ORDER BY key";
    Statement select(db, sql.c_str());
    std::map<std::string, T> one;
    std::vector<T> out;
    while (select.step()) {
        decodeInto(one, std::string(select.text(0)), select.text(1));
        out.push_back(std::move(one.begin()->second));
        // Without this the first key would stay at begin(), and each later row would push out that
        // moved-from record instead of its own.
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

// Tells whether each stored body can still be read. False means that a body failed to decode; an
// error means that the check itself could not be completed.
Result<bool, StoreError> LeadStoreDatabase::everyRowDecodes() {
    try {
        ReadSnapshot snapshot(db_);
        bool decodes = true;
        forEachKind([&](auto kind) {
            // forEachKind goes on to the next kind regardless, so the flag is what skips the
            // remaining tables after a failure.
            if (!decodes) return;
            const std::string sql = std::string("SELECT key, body FROM ") + kind.table;
            Statement select(db_, sql.c_str());
            std::decay_t<decltype(LeadStorePayload{}.*kind.records)> one;
            while (decodes && select.step()) {
                try {
                    decodeInto(one, std::string(select.text(0)), select.text(1));
                } catch (const StoreError& e) {
                    // A busy database says nothing about the body, so it is passed on as an error
                    // and not reported as a row that does not decode.
                    if (e.busy) throw;
                    decodes = false;
                }
                // Drops the record just checked, so that memory holds one at a time however large
                // the table is.
                one.clear();
            }
        });
        return decodes;
    } catch (const StoreError& e) {
        return e;
    }
}

// Lists the keys that moved after `revision`, up to the current one. An empty optional means that
// the log cannot answer and the caller has to read everything afresh, while an empty change list
// means that nothing moved.
Result<std::optional<LeadStoreChanges>, StoreError>
LeadStoreDatabase::changesSince(std::int64_t revision) {
    try {
        ReadSnapshot snapshot(db_);
        const std::int64_t now = metaValue(db_, "revision");
        // With a floor of 10 and a current revision of 15, asking from 12 covers 13 to 15 and
        // asking from 10 covers 11 to 15. Asking from 9 reaches below what the log covers, and 16
        // lies ahead of this store, so both give no answer.
        if (revision > now || revision < metaValue(db_, "changesFloor"))
            return std::optional<LeadStoreChanges>();
        LeadStoreChanges out{revision, now};
        Statement select(db_, "SELECT kind, key FROM changes WHERE revision > ? AND revision <= ?");
        select.bind(1, revision).bind(2, now);
        while (select.step()) {
            const std::string_view table = select.text(0);
            forEachKind([&](auto kind) {
                // The log names a kind by its table, so a renamed table would no longer match its
                // older entries. Entries that match no kind are passed over.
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

// Hands over the stored key and body text undecoded. Both are views of the current row, so a
// callback that keeps them must copy them before it returns.
Result<void, StoreError> LeadStoreDatabase::eachExchangeRow(
    std::string_view member,
    const std::function<void(std::string_view key, std::string_view body)>& row) {
    // Maps the member names of the exchange form to table names. Only the names on the right reach
    // the SQL, and an unlisted member is answered with an error before the database is touched.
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
        // Held until the last callback returns, so the whole table is read from one state; a slow
        // callback keeps the read open for as long.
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
        // Reads the list PostFiling keeps for each monitor, so no post body is decoded. A monitor
        // that caught nothing gives an empty list.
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
        // The walk has no pages and no anchor; the snapshot keeps it on one state while `visit`
        // runs between the steps.
        ReadSnapshot snapshot(db_);
        const char* metric = metricColumn(criteria.sort);
        // The order and the monitor, strength, hidden and seen conditions are those of feedRows
        // and have to change together with them, so that both walk posts in the same sequence.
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
            // Moved out before the map is cleared, which would otherwise destroy the post.
            // Clearing also makes begin() the next row's record on the next turn.
            CaughtPost post = std::move(one.begin()->second);
            one.clear();
            // A visitor that returns false ends the walk early, and that still counts as success.
            if (!visit(std::move(post))) break;
        }
        return {};
    } catch (const StoreError& e) {
        return e;
    }
}

} // namespace quarry
