// Reading caught posts back (one, a list, the paged feed, unseen counts) and the user's marks.

#include <algorithm>
#include <set>

#include "QuarryCore/Monitor/FeedTextSearch.h"
#include "QuarryCore/Workflow/AgentCardProjection.h"
#include "QuarryCore/Workflow/FeedKeysetCursor.h"
#include "QuarryCore/Workflow/MonitorFeedDefaults.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"
#include "QuarryEngine/Store/LeadStoreRowReads.h"

namespace quarry {

using leadstore::sortedUnique;
using leadstore::storedForm;

namespace {

// Gives the date a post is ordered by: its own posting date, or the time it was first caught when
// it carries none. Under the count sorts this date only breaks ties.
Timestamp feedDate(const CaughtPost& p) {
    return p.post.postedAt.value_or(p.firstCaughtAt);
}

// A missing count ranks below every present one, zero included.
std::int64_t metric(const CaughtPost& p, MonitorFeedSort sort) {
    // The caller asks for a count only when the sort isn't newest, so the 0 below the switch never
    // decides an order. Using -1 for a missing count keeps a post with 0 likes ahead of one whose
    // likes are unknown.
    switch (sort) {
    case MonitorFeedSort::views:
        return p.post.views.value_or(-1);
    case MonitorFeedSort::reposts:
        return p.post.reposts.value_or(-1);
    case MonitorFeedSort::likes:
        return p.post.likes.value_or(-1);
    case MonitorFeedSort::replies:
        return p.post.replies.value_or(-1);
    case MonitorFeedSort::newest:
        break;
    }
    return 0;
}

// Negative when `a` comes first in the feed, positive when after, 0 only for the same id.
int compareFeedPosts(const CaughtPost& a, const CaughtPost& b, MonitorFeedSort sort) {
    // The chosen count decides first, highest in front. With likes of 9, 7, 7 and none, the 9
    // leads, the two 7s fall through to the date, and the post without a count comes last.
    if (sort != MonitorFeedSort::newest) {
        std::int64_t ma = metric(a, sort), mb = metric(b, sort);
        if (ma != mb) return ma > mb ? -1 : 1;
    }
    // Newer dates come first, and equal dates are settled by ascending id. Two posts with
    // different ids therefore never compare as equal, which lets a page resume right after one
    // given post.
    Timestamp da = feedDate(a), db = feedDate(b);
    if (da != db) return da > db ? -1 : 1;
    return a.id.compare(b.id) < 0 ? -1 : (a.id == b.id ? 0 : 1);
}

// The one filter behind the lists, the counts and the cursor checks here. Keeping it in a single
// place means that an anchor accepted by it is also a member of the list built with the same
// criteria. No monitorId means posts of every monitor, and a match other than strong leaves
// relevance unchecked.
bool passes(const CaughtPost& p, const std::optional<std::string>& monitorId,
            MonitorFeedMatch match, bool includeHidden, bool unseenOnly) {
    if (monitorId &&
        std::find(p.monitorIds.begin(), p.monitorIds.end(), *monitorId) == p.monitorIds.end())
        return false;
    if (match == MonitorFeedMatch::strong && p.relevance != MatchStrength::strong) return false;
    if (!includeHidden && p.hidden) return false;
    if (unseenOnly && p.seen) return false;
    return true;
}

// Uses the same criteria as `unseenCount` without a monitor, hidden posts left out, so that both
// give the same total for one payload.
bool isUnseen(const CaughtPost& p, MonitorFeedMatch match) {
    return passes(p, std::nullopt, match, false, true);
}

} // namespace

// Builds the filtered and sorted list on the first request for a set of criteria and keeps it for
// the next. The caller holds `lock_` and has refreshed the payload. The reference and its pointers
// hold only until the payload changes, so the public methods copy out what they return before they
// let go of the lock.
const std::vector<const CaughtPost*>&
LeadStore::caughtPostsLocked(const std::optional<std::string>& monitorId, MonitorFeedMatch match,
                             bool includeHidden, bool unseenOnly, MonitorFeedSort sort) {
    Derived& derived = derivedLocked();
    Derived::FeedKey key{monitorId, match, includeHidden, unseenOnly, sort};
    if (auto found = derived.feeds.find(key); found != derived.feeds.end()) return found->second;
    std::vector<const CaughtPost*> out;
    for (const auto& [id, post] : payload_.caughtPosts)
        if (passes(post, monitorId, match, includeHidden, unseenOnly)) out.push_back(&post);
    std::stable_sort(out.begin(), out.end(), [sort](const CaughtPost* a, const CaughtPost* b) {
        return compareFeedPosts(*a, *b, sort) < 0;
    });
    return derived.feeds.emplace(std::move(key), std::move(out)).first->second;
}

// Looks for the cheapest answer first: the size of a list already built, then a kept count, then a
// scan that sorts nothing and is kept for next time. The caller holds `lock_` and has refreshed,
// as for `caughtPostsLocked`.
std::int64_t LeadStore::caughtPostCountLocked(const std::optional<std::string>& monitorId,
                                              MonitorFeedMatch match, bool includeHidden,
                                              bool unseenOnly) {
    Derived& derived = derivedLocked();
    // Counted under the newest order's key; the order plays no part in a count.
    Derived::FeedKey key{monitorId, match, includeHidden, unseenOnly, MonitorFeedSort::newest};
    // Only a list built in newest order is found here. After a feed sorted by likes, the first
    // count with the same filter still scans once.
    if (auto listed = derived.feeds.find(key); listed != derived.feeds.end())
        return static_cast<std::int64_t>(listed->second.size());
    if (auto found = derived.counts.find(key); found != derived.counts.end()) return found->second;
    std::int64_t n = 0;
    for (const auto& [id, post] : payload_.caughtPosts)
        if (passes(post, monitorId, match, includeHidden, unseenOnly)) ++n;
    derived.counts.emplace(std::move(key), n);
    return n;
}

// The number seen comes from the account index rather than from a scan per post, so filling a page
// of items costs one lookup each. An account absent from the index gives 0, and no last contact is
// filled in here.
RelationshipMemory LeadStore::memoryLocked(const CaughtPost& post) {
    const AccountIndex& index = accountIndexLocked();
    auto it = index.postCount.find(accountId(post.post));
    return RelationshipMemory{.lastContactedAt = std::nullopt,
                              .seenCount = it == index.postCount.end() ? 0 : it->second};
}

MonitorFeedItem LeadStore::feedItemLocked(const CaughtPost& post) {
    return MonitorFeedItem{.caughtPost = post, .memory = memoryLocked(post)};
}

std::optional<CaughtPost> LeadStore::caughtPost(const std::string& id) {
    std::lock_guard guard(lock_);
    // A store holding no copy yet reads the post's row alone, over a connection kept for it (a
    // run asks this of every post it finds).
    if (!firstLoadDone_) {
        // The kept connection is used again only while it still belongs to the file at the store's
        // path. Otherwise it is dropped and a new one opened, so that an answer doesn't come from
        // a file that is no longer the store.
        if (rowReader_ && !rowReader_->isFileAt(filePath_)) rowReader_.reset();
        if (!rowReader_) {
            auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
            if (opened.status == LeadStoreDatabase::Status::ok)
                rowReader_ = std::move(opened.database);
        }
        // A row read that succeeds is final even when it finds no post: the caller then gets an
        // empty optional. Only a failed open or read goes on to load the whole payload.
        if (rowReader_)
            if (auto row = rowReader_->caughtPostRow(normalizedPostId(id)); row.ok())
                return std::move(row).value();
    }
    // From here the payload answers, so the connection kept for single rows is closed before the
    // load.
    rowReader_.reset();
    refreshLocked();
    return leadstore::valueAt(payload_.caughtPosts, normalizedPostId(id));
}

std::vector<CaughtPost> LeadStore::caughtPosts(const std::optional<std::string>& monitorId,
                                               MonitorFeedMatch match, bool includeHidden,
                                               bool unseenOnly, MonitorFeedSort sort,
                                               const std::optional<std::int64_t>& limit) {
    std::lock_guard guard(lock_);
    refreshLocked();
    const auto& list = caughtPostsLocked(monitorId, match, includeHidden, unseenOnly, sort);
    std::size_t keep = list.size();
    // The limit is raised to 0 before the cast, because a negative number turned into an unsigned
    // size would become huge. A limit of -3 gives no posts, 50 over a list of 20 gives 20, and no
    // limit gives them all.
    if (limit)
        keep = std::min<std::size_t>(keep,
                                     static_cast<std::size_t>(std::max<std::int64_t>(*limit, 0)));
    std::vector<CaughtPost> out;
    out.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) out.push_back(*list[i]);
    return out;
}

// Answers a page from the database alone, with the same cursor, count and card rules as the
// payload part of `feed`; a change to one belongs in the other too. An empty optional doesn't mean
// an empty feed: it tells `feed` that a read failed and the payload must be loaded.
std::optional<MonitorFeedResult> LeadStore::feedInPlaceLocked(const MonitorFeedRequest& request) {
    auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
    if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
    LeadStoreDatabase& database = *opened.database;
    // The one reading stays open around every query below, from the anchor to the last card, and
    // ends when the method returns.
    LeadStoreDatabase::Reading reading(database);
    if (!reading.begun()) return std::nullopt;

    // The hash travels inside the cursor and ties it to these five criteria. A cursor made while
    // sorting by likes is thus refused under replies. The page size isn't part of it, so a caller
    // may change the limit between pages.
    const std::string hash = AgentCardProjection::feedFilterHash(
        request.monitorId, request.match, request.sort, request.unseenOnly, request.includeHidden);
    // A missing limit takes the engine's default and a negative one becomes 0. A page of size 0
    // shows no cards but still reports the counts.
    const std::int64_t pageSize =
        std::max<std::int64_t>(request.limit.value_or(MonitorFeedDefaults::engineLimit), 0);
    const LeadStoreDatabase::FeedCriteria criteria{
        request.monitorId, request.match, request.includeHidden, request.unseenOnly, request.sort};
    bool emptyPage = false;
    std::optional<CaughtPost> anchor;
    // When the cursor decodes to nothing, the anchor stays empty and the page starts at the top of
    // the feed.
    if (auto cursor = FeedKeysetCursor::decode(request.cursor)) {
        auto found = database.caughtPostRow(cursor->afterId);
        // A failed read and a missing post part ways here: the first gives up on answering in
        // place, while the second is an answer in itself and leads to the empty page.
        if (!found.ok()) return std::nullopt;
        if (cursor->filterHash != hash || !found.value() ||
            !passes(*found.value(), request.monitorId, request.match, request.includeHidden,
                    request.unseenOnly))
            emptyPage = true;
        else
            anchor = std::move(found).value();
    }

    MonitorFeedResult result{};
    // Counted before the empty page is returned, so that a caller with an outdated cursor still
    // learns how many posts are unseen.
    auto unseen = database.postCount({request.monitorId, request.match, false, true});
    if (!unseen.ok()) return std::nullopt;
    result.unseenCount = unseen.value();
    if (emptyPage) {
        result.page = FeedPageEnvelope{
            .showing = 0,
            .totalAvailable = 0,
            .limit = pageSize,
            .hasMore = false,
            .nextCursor = std::nullopt,
        };
        return result;
    }
    // The total covers the whole filter, not what is left after the anchor, so it doesn't shrink
    // from page to page. With 45 posts and a limit of 20, the pages show 20, 20 and 5, each with a
    // total of 45.
    auto total = database.postCount(criteria);
    auto rows = database.feedRows(criteria, anchor ? &*anchor : nullptr, pageSize);
    if (!total.ok() || !rows.ok()) return std::nullopt;
    const std::vector<CaughtPost>& shown = rows.value().posts;
    const bool hasMore = rows.value().more;
    std::optional<std::string> next;
    // The next cursor names the last post shown. A page of size 0 has no such post and so gets no
    // cursor, even if more rows exist.
    if (hasMore && !shown.empty()) {
        FeedKeysetCursor position{
            .afterId = shown.back().id, .limit = pageSize, .filterHash = hash};
        next = position.encoded();
    }
    std::vector<MonitorFeedItem> items;
    for (const CaughtPost& post : shown) {
        std::optional<std::string> leadState;
        // The lead is looked up for starred posts only. A starred post whose lead is missing
        // counts as active, and a post that isn't starred leaves the state empty.
        if (post.starred) {
            auto lead = database.leadRow(post.id);
            if (!lead.ok()) return std::nullopt;
            leadState = lead.value() && lead.value()->archivedAt ? "archived" : "active";
        }
        // A card names every monitor that caught its post, in a feed of one monitor too.
        result.cards.push_back(AgentCardProjection::card(post, leadState, true));
        // The database counts the account's posts here, in place of the index that `memoryLocked`
        // needs a loaded payload for.
        if (request.includeFullPosts) {
            auto count = database.accountPostCount(accountId(post.post));
            if (!count.ok()) return std::nullopt;
            items.push_back(
                MonitorFeedItem{.caughtPost = post,
                                .memory = RelationshipMemory{.lastContactedAt = std::nullopt,
                                                             .seenCount = count.value()}});
        }
    }
    if (request.includeFullPosts) result.posts = std::move(items);
    result.page = FeedPageEnvelope{
        .showing = static_cast<std::int64_t>(shown.size()),
        .totalAvailable = total.value(),
        .limit = pageSize,
        .hasMore = hasMore,
        .nextCursor = next,
    };
    result.nextCursor = next;
    return result;
}

// Counts in the database what `unseenCounts` gets from its scan. As in `feedInPlaceLocked`, an
// empty optional sends the caller on to the payload.
std::optional<MonitorUnseenCountsResult>
LeadStore::unseenCountsInPlaceLocked(MonitorFeedMatch match) {
    auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
    if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
    LeadStoreDatabase& database = *opened.database;
    LeadStoreDatabase::Reading reading(database);
    if (!reading.begun()) return std::nullopt;
    auto monitors = database.monitorKeys();
    auto all = database.postCount({std::nullopt, match, false, true});
    if (!monitors.ok() || !all.ok()) return std::nullopt;
    MonitorUnseenCountsResult result{};
    result.all = all.value();
    // Every saved monitor gets an entry, 0 included. The total is a query of its own because the
    // entries can't be added up: one post caught by two monitors counts in both but only once in
    // `all`.
    for (const auto& id : monitors.value()) {
        auto count = database.postCount({id, match, false, true});
        if (!count.ok()) return std::nullopt;
        result.byMonitor[id] = count.value();
    }
    return result;
}

// Tries the database first while no copy is held, otherwise refreshes the payload and cuts the
// page out of the kept list. A request for all posts goes straight to the payload, as it would
// read every matching row anyway.
MonitorFeedResult LeadStore::feed(const MonitorFeedRequest& request) {
    std::lock_guard guard(lock_);
    // A store holding no copy yet reads only the page's rows and the kept counts.
    if (!firstLoadDone_ && !request.allPosts)
        if (auto answered = feedInPlaceLocked(request)) return std::move(*answered);
    refreshLocked();
    const std::string hash = AgentCardProjection::feedFilterHash(
        request.monitorId, request.match, request.sort, request.unseenOnly, request.includeHidden);
    // The 0 for a request of all posts is a filler that nothing reads as a limit: the whole rest
    // is shown, no cursor is made, and the page reports another number as its limit.
    const std::int64_t pageSize =
        request.allPosts
            ? 0
            : std::max<std::int64_t>(request.limit.value_or(MonitorFeedDefaults::engineLimit), 0);

    // A cursor holds only while its anchor is in the filtered list: a cursor of another filter,
    // or one whose anchor has since been hidden, seen under unseenOnly or removed, answers the
    // empty page.
    bool emptyPage = false;
    // Points into the payload, which nothing in this method changes after the refresh, so it stays
    // good until the return.
    const CaughtPost* anchor = nullptr;
    if (auto cursor = FeedKeysetCursor::decode(request.cursor)) {
        auto found = payload_.caughtPosts.find(cursor->afterId);
        if (cursor->filterHash != hash || found == payload_.caughtPosts.end() ||
            !passes(found->second, request.monitorId, request.match, request.includeHidden,
                    request.unseenOnly))
            emptyPage = true;
        else
            anchor = &found->second;
    }

    // The unseen count ignores the request's other criteria, its cursor and its page.
    MonitorFeedResult result{};
    result.unseenCount = caughtPostCountLocked(request.monitorId, request.match, false, true);
    if (emptyPage) {
        result.page = FeedPageEnvelope{
            .showing = 0,
            .totalAvailable = 0,
            .limit = request.allPosts ? MonitorFeedDefaults::engineLimit : pageSize,
            .hasMore = false,
            .nextCursor = std::nullopt,
        };
        return result;
    }

    const auto& listed = caughtPostsLocked(request.monitorId, request.match, request.includeHidden,
                                           request.unseenOnly, request.sort);
    const auto total = static_cast<std::int64_t>(listed.size());
    // The list is in feed order, so what comes after the anchor is a tail of it.
    auto restBegin = listed.begin();
    // A binary search for the first post after the anchor. The condition holds for the anchor and
    // all before it, so in a list a, b, c, d with anchor b the rest begins at c. It must compare
    // with the same function and sort that ordered the list, or the search would land at the wrong
    // place.
    if (anchor)
        restBegin = std::partition_point(listed.begin(), listed.end(), [&](const CaughtPost* p) {
            return compareFeedPosts(*p, *anchor, request.sort) <= 0;
        });
    const auto restSize = static_cast<std::size_t>(listed.end() - restBegin);
    // With 25 posts left and a page size of 20, 20 are shown and more remain. With all posts
    // requested, the 25 are shown and `hasMore` stays false.
    const std::size_t shown =
        request.allPosts ? restSize : std::min(restSize, static_cast<std::size_t>(pageSize));
    const bool hasMore = !request.allPosts && restSize > shown;
    std::optional<std::string> next;
    if (hasMore && shown > 0) {
        // The subtraction needs the check on `shown` above it: for an empty page it would reach
        // back before the rest of the list.
        FeedKeysetCursor position{.afterId = restBegin[static_cast<std::ptrdiff_t>(shown) - 1]->id,
                                  .limit = pageSize,
                                  .filterHash = hash};
        next = position.encoded();
    }

    std::vector<MonitorFeedItem> items;
    for (std::size_t i = 0; i < shown; ++i) {
        const CaughtPost& post = *restBegin[static_cast<std::ptrdiff_t>(i)];
        std::optional<std::string> leadState;
        if (post.starred) {
            auto lead = payload_.leads.find(post.id);
            bool archived = lead != payload_.leads.end() && lead->second.archivedAt.has_value();
            leadState = archived ? "archived" : "active";
        }
        // A card names every monitor that caught its post, in a feed of one monitor too.
        result.cards.push_back(AgentCardProjection::card(post, leadState, true));
        if (request.includeFullPosts) items.push_back(feedItemLocked(post));
    }
    if (request.includeFullPosts) result.posts = std::move(items);
    result.page = FeedPageEnvelope{
        .showing = static_cast<std::int64_t>(shown),
        .totalAvailable = total,
        .limit = request.allPosts ? total : pageSize,
        .hasMore = hasMore,
        .nextCursor = next,
    };
    result.nextCursor = next;
    return result;
}

// Gives the ids of the whole filtered list in feed order; the request's cursor and limit play no
// part. A caller can keep these ids and fetch only the rows it needs through `feedItems`.
std::vector<std::string> LeadStore::feedIds(const MonitorFeedRequest& request) {
    std::lock_guard guard(lock_);
    refreshLocked();
    const auto& listed = caughtPostsLocked(request.monitorId, request.match, request.includeHidden,
                                           request.unseenOnly, request.sort);
    std::vector<std::string> ids;
    ids.reserve(listed.size());
    for (const CaughtPost* post : listed) ids.push_back(post->id);
    return ids;
}

std::vector<MonitorFeedItem> LeadStore::feedItems(const std::vector<std::string>& ids) {
    // Read where they lie, so that a window showing a few rows never holds the whole store.
    if (!holdsCopy())
        if (auto items = LeadStoreRowReads::feedItems(*this, ids)) return std::move(*items);
    std::lock_guard guard(lock_);
    refreshLocked();
    // The items follow the order of the ids given, and an id given twice yields two items. An id
    // with no post is skipped, so the result can be shorter than the request and positions in the
    // two may not match.
    std::vector<MonitorFeedItem> items;
    items.reserve(ids.size());
    for (const auto& id : ids)
        if (auto it = payload_.caughtPosts.find(normalizedPostId(id));
            it != payload_.caughtPosts.end())
            items.push_back(feedItemLocked(it->second));
    return items;
}

std::int64_t LeadStore::unseenCount(const std::optional<std::string>& monitorId,
                                    MonitorFeedMatch match) {
    std::lock_guard guard(lock_);
    refreshLocked();
    return caughtPostCountLocked(monitorId, match, false, true);
}

std::int64_t LeadStore::caughtPostCount(const std::optional<std::string>& monitorId,
                                        MonitorFeedMatch match, bool includeHidden, bool unseenOnly,
                                        const std::optional<std::string>& text) {
    if (!holdsCopy())
        if (auto count = LeadStoreRowReads::caughtPostCount(*this, monitorId, match, includeHidden,
                                                            unseenOnly, text))
            return *count;
    std::lock_guard guard(lock_);
    refreshLocked();
    // No text, or text that yields no needle, asks for a plain count, which the kept numbers can
    // answer.
    const auto needle = text ? FeedTextSearch::needle(*text) : std::nullopt;
    if (!needle) return caughtPostCountLocked(monitorId, match, includeHidden, unseenOnly);
    // Words to find are not among the kept counts: the listed posts are matched.
    std::int64_t count = 0;
    // The order doesn't matter to the count. Asking for the newest list lets a plain count with
    // the same filter use its size later, and reuses it when a feed has built it already.
    for (const CaughtPost* post :
         caughtPostsLocked(monitorId, match, includeHidden, unseenOnly, MonitorFeedSort::newest))
        if (FeedTextSearch::matches(*post, *needle)) ++count;
    return count;
}

MonitorUnseenCountsResult LeadStore::unseenCounts(MonitorFeedMatch match) {
    std::lock_guard guard(lock_);
    if (!firstLoadDone_)
        if (auto counted = unseenCountsInPlaceLocked(match)) return std::move(*counted);
    refreshLocked();
    Derived& derived = derivedLocked();
    if (auto found = derived.unseenCounts.find(match); found != derived.unseenCounts.end())
        return found->second;
    MonitorUnseenCountsResult result{};
    // Starting each saved monitor at 0 makes those without unseen posts appear in the result. It
    // also fixes which ids may be counted, since the scan below adds no entries.
    for (const auto& [id, monitor] : payload_.monitors) result.byMonitor[id] = 0;
    // One scan: each unseen post counts once for every saved monitor it names.
    for (const auto& [key, post] : payload_.caughtPosts) {
        if (!isUnseen(post, match)) continue;
        ++result.all;
        // Guards against a monitor named twice by one post. With monitor ids a, b, a and only a
        // saved, a rises by one, b is passed over and `all` rises by one.
        std::set<std::string_view> counted;
        for (const auto& id : post.monitorIds) {
            auto slot = result.byMonitor.find(id);
            if (slot != result.byMonitor.end() && counted.insert(id).second) ++slot->second;
        }
    }
    return derived.unseenCounts.emplace(match, std::move(result)).first->second;
}

Result<std::vector<MonitorFeedItem>> LeadStore::markSeen(const std::vector<std::string>& postIds) {
    // A window marks the rows it shows: written on their rows alone while no copy is held.
    if (auto marked = LeadStoreRowReads::markSeen(*this, postIds)) return std::move(*marked);
    using Outcome = Result<std::vector<MonitorFeedItem>>;
    return mutation<Outcome>([&]() -> Outcome {
        // The ids are normalized once, since the keys serve both the marking and the reading back
        // of the items.
        std::vector<std::string> keys;
        keys.reserve(postIds.size());
        for (const auto& id : postIds) keys.push_back(normalizedPostId(id));
        bool changed = false;
        for (const auto& key : keys)
            if (auto it = payload_.caughtPosts.find(key);
                it != payload_.caughtPosts.end() && !it->second.seen) {
                // The payload is opened for change only at the first post that is really unseen.
                // When every post is seen already, no row is touched and a store in good order
                // isn't written.
                if (!changed) mutablePayloadLocked();
                it->second.seen = true;
                touched_.caughtPosts.insert(key);
                changed = true;
            }
        // A store that needs recovery still says so (its write refuses without writing).
        if (changed || leadstore::isFailedState(loadState_)) QY_TRY(persistLocked());
        // Returns every post found, those that were seen before included, in the order asked for.
        std::vector<MonitorFeedItem> items;
        for (const auto& key : keys)
            if (auto it = payload_.caughtPosts.find(key); it != payload_.caughtPosts.end())
                items.push_back(feedItemLocked(it->second));
        return items;
    });
}

namespace {

// One post's flags changed on copies, so that a change to nothing leaves the store alone.
struct FlagChange {
    // The post with the flags applied, filled in even when they changed nothing.
    CaughtPost post;
    bool postChanged = false;
    // Set only when starring makes a new lead or one that differs from the stored lead.
    std::optional<HarvestedLead> changedLead;
};

// Works out a change without touching the store, for both the row write and the payload write, so
// that the two follow the same rules. An absent argument leaves its flag as it is. Starring can
// only be switched on here, and only starring touches the lead.
FlagChange changedFlags(const std::string& key, const CaughtPost& stored,
                        const std::optional<HarvestedLead>& storedLead,
                        const std::optional<Timestamp>& starredAt,
                        const std::optional<bool>& hidden) {
    FlagChange out{.post = stored};
    CaughtPost& post = out.post;
    if (hidden) post.hidden = *hidden;
    if (starredAt) {
        post.starred = true;
        HarvestedLead lead;
        if (!storedLead) {
            // A first star makes the lead under the post's own key and copies the post into it.
            // All its dates begin at the moment of starring.
            lead = HarvestedLead{
                .id = key,
                .postId = key,
                .accountId = LeadStore::accountId(post.post),
                .monitorIds = post.monitorIds,
                .sourcePost = post.post,
                .starredAt = *starredAt,
                .archivedAt = std::nullopt,
                .archiveNote = std::nullopt,
                .tags = {},
                .createdAt = *starredAt,
                .updatedAt = *starredAt,
            };
        } else {
            // Starring again keeps the lead's first star date, creation date, tags and archive
            // state, so an archived lead stays archived. The account, source post and update time
            // are renewed, and the monitors are joined: a, b in the lead and b, c on the post give
            // a, b, c.
            lead = *storedLead;
            lead.accountId = LeadStore::accountId(post.post);
            std::vector<std::string> ids = lead.monitorIds;
            ids.insert(ids.end(), post.monitorIds.begin(), post.monitorIds.end());
            lead.monitorIds = sortedUnique(ids);
            lead.sourcePost = post.post;
            lead.updatedAt = *starredAt;
        }
        // Brought to its stored form before the comparison. A time with a fraction of a second
        // would otherwise differ from the whole second in the file, and the same star repeated
        // would look like a change.
        lead = storedForm(lead);
        if (!storedLead || *storedLead != lead) out.changedLead = std::move(lead);
    }
    out.postChanged = post != stored;
    return out;
}

} // namespace

// The result has three layers. An empty outer optional means the database couldn't serve and the
// caller goes on with the payload, an error means the write failed, and a success holding nothing
// means there is no such post. It runs under both the write file lock and `lock_`.
std::optional<Result<std::optional<MonitorFeedItem>>>
LeadStore::changeCaughtPostFlagsInPlaceLocked(const std::string& key,
                                              const std::optional<Timestamp>& starredAt,
                                              const std::optional<bool>& hidden) {
    using Outcome = Result<std::optional<MonitorFeedItem>>;
    auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
    if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
    LeadStoreDatabase& database = *opened.database;
    auto rows = database.postRows(key);
    if (!rows.ok()) return std::nullopt;
    if (!rows.value().post) return Outcome(std::optional<MonitorFeedItem>());
    FlagChange change = changedFlags(key, *rows.value().post, rows.value().lead, starredAt, hidden);
    // Notes the failure for later queries as well as returning it; `withWriteFileLock` cleared the
    // previous one before this ran.
    auto fail = [&](ErrorEnvelope error) -> Outcome {
        lastWriteFailure_ = error;
        return error;
    };
    if (change.postChanged || change.changedLead) {
        // The hook runs only when there is something to write, and before any row is written. A
        // code from it ends the change with the file untouched.
        if (preRewriteHook_) {
            if (auto code = preRewriteHook_())
                return fail(
                    ErrorEnvelope::fromCatalog(*code, "Pre-write backup failed; write aborted."));
        }
        // Holds just the rows to be written, not a whole store, and `moved` names them by the same
        // key. Each row put in one must be named in the other. A store read at revision 41 is
        // written as 42.
        LeadStorePayload rowsWritten;
        rowsWritten.revision = rows.value().revision + 1;
        LeadStoreChanges moved;
        if (change.postChanged) {
            rowsWritten.caughtPosts.emplace(key, change.post);
            moved.caughtPosts.insert(key);
        }
        if (change.changedLead) {
            rowsWritten.leads.emplace(key, std::move(*change.changedLead));
            moved.leads.insert(key);
        }
        if (auto written = database.write(rowsWritten, moved); !written.ok())
            return fail(storageWriteFailed(written.error().message));
        // Reached only after the write succeeded, so a failed write leaves no trace in what this
        // object keeps.
        keepRowWriteLocked(std::move(moved), *rowsWritten.revision);
    }
    // A failed count after the write sends the caller through the payload with the same change.
    // There a change already stored compares as equal and isn't written a second time.
    auto count = database.accountPostCount(accountId(change.post.post));
    if (!count.ok()) return std::nullopt;
    return Outcome(std::optional<MonitorFeedItem>(
        MonitorFeedItem{.caughtPost = std::move(change.post),
                        .memory = RelationshipMemory{.lastContactedAt = std::nullopt,
                                                     .seenCount = count.value()}}));
}

Result<std::optional<MonitorFeedItem>>
LeadStore::changeCaughtPostFlags(const std::string& postId,
                                 const std::optional<Timestamp>& starredAt,
                                 const std::optional<bool>& hidden) {
    using Outcome = Result<std::optional<MonitorFeedItem>>;
    // Takes the lock directly rather than through `mutation`, which refreshes the payload before
    // its body runs and would load the whole store ahead of the attempt on the two rows.
    return withWriteFileLock(
        [](const ErrorEnvelope& failure) -> Outcome { return failure; },
        [&]() -> Outcome {
            const std::string key = normalizedPostId(postId);
            // A store holding no copy yet changes the two rows where they lie.
            if (!firstLoadDone_)
                if (auto done = changeCaughtPostFlagsInPlaceLocked(key, starredAt, hidden))
                    return std::move(*done);
            refreshLocked();
            const LeadStorePayload& p = payload_;
            auto found = p.caughtPosts.find(key);
            // An unknown post is a success that holds nothing, and the store isn't written.
            if (found == p.caughtPosts.end()) return std::optional<MonitorFeedItem>();
            FlagChange change = changedFlags(key, found->second, leadstore::valueAt(p.leads, key),
                                             starredAt, hidden);
            if (!change.postChanged && !change.changedLead)
                return std::optional<MonitorFeedItem>(feedItemLocked(found->second));
            LeadStorePayload& changed = mutablePayloadLocked();
            // The post is put back even when only the lead changed, but its key is marked as
            // touched only when the post itself differs.
            changed.caughtPosts.insert_or_assign(key, std::move(change.post));
            if (change.postChanged) touched_.caughtPosts.insert(key);
            if (change.changedLead) {
                changed.leads.insert_or_assign(key, std::move(*change.changedLead));
                touched_.leads.insert(key);
            }
            QY_TRY(persistLocked());
            // Read back from the payload, because the changed post was moved into it above.
            return std::optional<MonitorFeedItem>(feedItemLocked(payload_.caughtPosts.at(key)));
        });
}

// Stars the post and creates or renews its lead at the given time; its hidden flag stays as it
// was.
Result<std::optional<MonitorFeedItem>> LeadStore::setStarred(const std::string& postId,
                                                             Timestamp starredAt) {
    return changeCaughtPostFlags(postId, starredAt, std::nullopt);
}

// Sets or clears the hidden flag. With no star time passed on, the lead is neither created nor
// changed.
Result<std::optional<MonitorFeedItem>> LeadStore::setHidden(const std::string& postId,
                                                            bool hidden) {
    return changeCaughtPostFlags(postId, std::nullopt, hidden);
}

} // namespace quarry
