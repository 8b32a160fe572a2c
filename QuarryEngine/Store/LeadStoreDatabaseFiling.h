#pragma once

// Shared by the lead store's database files only: what the feed and the inbox filter, sort and
// count by, kept beside each caught post's and lead's body and filed by every write of them.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Contact/ContactKeys.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDatabaseDetail.h"

namespace quarry::storedb {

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

inline CaughtPost decodedPost(const std::string& key, std::string_view body) {
    std::map<std::string, CaughtPost> one;
    decodeRecord(one, key, body);
    return std::move(one.begin()->second);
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

inline HarvestedLead decodedLead(const std::string& key, std::string_view body) {
    std::map<std::string, HarvestedLead> one;
    decodeRecord(one, key, body);
    return std::move(one.begin()->second);
}

} // namespace quarry::storedb
