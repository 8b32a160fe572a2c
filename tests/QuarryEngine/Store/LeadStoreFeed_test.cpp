/*
 * Checks how a store lists its caught posts: which ones a filter selects, in what order, how they
 * are split into pages, and how starring, hiding and marking seen change the result. Tests fill a
 * store through a small fixture helper, ask for a page, and often compare it with the unpaged list
 * from caughtPosts, which serves as the reference. Paging works by passing a page's nextCursor
 * into the next request. That cursor names a post as its anchor and is tied to the filter it came
 * from, so a changed filter or a vanished anchor yields an empty page rather than a restart.
 */
#include <set>

#include <gtest/gtest.h>

#include "QuarryCore/Workflow/FeedKeysetCursor.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::at;
using testing::makeMonitor;
using testing::makePost;

// Keeps the page's order, so one comparison checks both selection and sorting.
std::vector<std::string> cardIds(const MonitorFeedResult& r) {
    std::vector<std::string> out;
    for (const auto& c : r.cards) out.push_back(c.postId);
    return out;
}

std::vector<std::string> postIds(const std::vector<CaughtPost>& posts) {
    std::vector<std::string> out;
    for (const auto& p : posts) out.push_back(p.id);
    return out;
}

class LeadStoreFeed : public testing::StoreTest {
protected:
    // Stores one post for a monitor. The catch time is derived from the id: post "5" is caught
    // at(1005), far later than the posting dates these tests use, so an undated post sorts as the
    // newest. Ids must therefore be numeric, since std::stoi throws on other text.
    void add(LeadStore& store, const std::string& id, const std::string& monitor,
             MatchStrength relevance, std::optional<Timestamp> postedAt,
             std::optional<std::int64_t> views = std::nullopt,
             const std::string& handle = "Roaster") {
        TweetData post = makePost(id, handle, postedAt);
        post.views = views;
        ASSERT_TRUE(store
                        .upsertCaughtPost(monitor, post, {}, relevance, std::nullopt, std::nullopt,
                                          at(1000 + static_cast<int>(std::stoi(id))))
                        .persisted());
    }
    // The plain request that tests adjust: newest first, all matches, hidden posts left out, seen
    // posts kept in. Leaving limit unset gives pages of 20.
    MonitorFeedRequest request(std::optional<std::int64_t> limit = std::nullopt,
                               std::optional<std::string> cursor = std::nullopt) {
        return MonitorFeedRequest{.monitorId = std::nullopt,
                                  .match = MonitorFeedMatch::all,
                                  .sort = MonitorFeedSort::newest,
                                  .unseenOnly = false,
                                  .includeHidden = false,
                                  .limit = limit,
                                  .cursor = cursor,
                                  .allPosts = false,
                                  .includeFullPosts = false};
    }
};

TEST_F(LeadStoreFeed, SelectionAndOrder) {
    auto store = open();
    add(*store, "1", "m1", MatchStrength::strong, at(10), 0);
    add(*store, "2", "m1", MatchStrength::strong, at(20), std::nullopt);
    add(*store, "3", "m2", MatchStrength::weak, at(30), 5);
    add(*store, "4", "m1", MatchStrength::strong, at(10), 0);
    add(*store, "5", "m2", MatchStrength::strong, std::nullopt, 5); // dated by its first catch
    auto list = [&](std::optional<std::string> monitor, MonitorFeedMatch match,
                    MonitorFeedSort sort) {
        return postIds(store->caughtPosts(monitor, match, false, false, sort, std::nullopt));
    };
    // Post 5 counts as at(1005), then come 3 at 30 and 2 at 20. Posts 1 and 4 share at(10) and
    // must come out in a stable order, 1 before 4.
    EXPECT_EQ(list(std::nullopt, MonitorFeedMatch::all, MonitorFeedSort::newest),
              (std::vector<std::string>{"5", "3", "2", "1", "4"}));
    EXPECT_EQ(list(std::nullopt, MonitorFeedMatch::strong, MonitorFeedSort::newest),
              (std::vector<std::string>{"5", "2", "1", "4"}));
    // Posts 5 and 3 tie on 5 views and the later date wins. Post 2 has no view count and comes
    // after 1 and 4 with zero views, although its date is later: unknown ranks below zero.
    EXPECT_EQ(list(std::nullopt, MonitorFeedMatch::all, MonitorFeedSort::views),
              (std::vector<std::string>{"5", "3", "1", "4", "2"}));
    EXPECT_EQ(list("m1", MonitorFeedMatch::all, MonitorFeedSort::newest),
              (std::vector<std::string>{"2", "1", "4"}));
    // A negative limit gives an empty list, not an unlimited one; leaving the limit out is what
    // lifts it.
    EXPECT_TRUE(store
                    ->caughtPosts(std::nullopt, MonitorFeedMatch::all, false, false,
                                  MonitorFeedSort::newest, -1)
                    .empty());
    EXPECT_EQ(store
                  ->caughtPosts(std::nullopt, MonitorFeedMatch::all, false, false,
                                MonitorFeedSort::newest, 2)
                  .size(),
              2u);

    ASSERT_TRUE(store->setHidden("5", true).value());
    // A post URL works as an id, and its status number is what counts: the handle in it, "a", is
    // not the author's. The unknown "404" is left out of the answer without failing the call,
    // hence one result for two inputs.
    ASSERT_EQ(store->markSeen({"https://x.com/a/status/2", "404"}).value().size(), 1u);
    EXPECT_EQ(list(std::nullopt, MonitorFeedMatch::all, MonitorFeedSort::newest),
              (std::vector<std::string>{"3", "2", "1", "4"}));
    // With both flags on, the seen post 2 drops out and the hidden post 5 comes back.
    EXPECT_EQ(postIds(store->caughtPosts(std::nullopt, MonitorFeedMatch::all, true, true,
                                         MonitorFeedSort::newest, std::nullopt)),
              (std::vector<std::string>{"5", "3", "1", "4"}));
    // Hidden posts do not count as unseen: with 5 hidden and 2 seen, 1, 3 and 4 remain. Post 3 is
    // weak, so the strong count is 2, and it is the one left for m2.
    EXPECT_EQ(store->unseenCount(std::nullopt, MonitorFeedMatch::all), 3);
    EXPECT_EQ(store->unseenCount(std::nullopt, MonitorFeedMatch::strong), 2);
    EXPECT_EQ(store->unseenCount("m2", MonitorFeedMatch::all), 1);

    // The breakdown lists saved monitors, and these are the first to be saved. m2 has an unseen
    // post but no record, so it is missing from the map while its post still counts in the total
    // of 3; "quiet" appears with 0.
    ASSERT_TRUE(store->saveMonitor(makeMonitor("m1")).ok());
    ASSERT_TRUE(store->saveMonitor(makeMonitor("quiet")).ok());
    auto counts = store->unseenCounts(MonitorFeedMatch::all);
    EXPECT_EQ(counts.all, 3);
    EXPECT_EQ(counts.byMonitor, (std::map<std::string, std::int64_t>{{"m1", 2}, {"quiet", 0}}));
}

TEST_F(LeadStoreFeed, PagesAreDisjointAndCoverTheList) {
    auto store = open();
    for (int i = 1; i <= 45; ++i)
        add(*store, std::to_string(i), "m1", MatchStrength::strong, at(i));
    std::vector<std::string> seen;
    std::optional<std::string> cursor;
    // 45 posts at the default 20 a page give 20, 20 and 5. The short last page must report no more
    // and carry no cursor.
    const std::pair<std::size_t, bool> expected[] = {{20, true}, {20, true}, {5, false}};
    for (const auto& [size, more] : expected) {
        auto page = store->feed(request(std::nullopt, cursor));
        EXPECT_EQ(page.cards.size(), size);
        EXPECT_EQ(page.page.showing, static_cast<std::int64_t>(size));
        EXPECT_EQ(page.page.totalAvailable, 45);
        EXPECT_EQ(page.page.limit, 20);
        EXPECT_EQ(page.page.hasMore, more);
        EXPECT_EQ(page.nextCursor.has_value(), more);
        EXPECT_EQ(page.page.nextCursor, page.nextCursor);
        EXPECT_EQ(page.unseenCount, 45);
        EXPECT_FALSE(page.posts);
        auto ids = cardIds(page);
        seen.insert(seen.end(), ids.begin(), ids.end());
        cursor = page.nextCursor;
    }
    // Equality with the unpaged list proves at once that no post was repeated, skipped or moved
    // between pages.
    EXPECT_EQ(seen, postIds(store->caughtPosts(std::nullopt, MonitorFeedMatch::all, false, false,
                                               MonitorFeedSort::newest, std::nullopt)));

    // A limit of zero shows nothing yet still says there is more. No cursor comes with it, as
    // there is no last card to serve as an anchor. Negative limits are treated as zero.
    auto zero = store->feed(request(0));
    EXPECT_TRUE(zero.cards.empty());
    EXPECT_TRUE(zero.page.hasMore);
    EXPECT_FALSE(zero.nextCursor);
    EXPECT_EQ(store->feed(request(-3)).page.limit, 0);

    auto first = store->feed(request(10));
    // allPosts still honours the cursor: after the first 10 cards the other 35 arrive in one page.
    // The reported limit is the size of the whole list, 45, not the number of cards returned.
    auto all = store->feed(MonitorFeedRequest{.match = MonitorFeedMatch::all,
                                              .sort = MonitorFeedSort::newest,
                                              .cursor = first.nextCursor,
                                              .allPosts = true,
                                              .includeFullPosts = true});
    EXPECT_EQ(all.cards.size(), 35u);
    EXPECT_EQ(all.page.limit, 45);
    EXPECT_FALSE(all.page.hasMore);
    EXPECT_FALSE(all.nextCursor);
    ASSERT_TRUE(all.posts);
    EXPECT_EQ(all.posts->size(), 35u);
    EXPECT_EQ((*all.posts)[0].memory.seenCount, 45) << "every post of the same author";
    // Text that is not a cursor at all starts from the top, unlike a well-formed cursor that no
    // longer fits, which gives the empty page.
    EXPECT_EQ(store->feed(request(20, "not a cursor")).cards.size(), 20u) << "ignored";
}

TEST_F(LeadStoreFeed, CursorOfAnotherFilterOrAVanishedAnchorGivesTheEmptyPage) {
    auto store = open();
    for (int i = 1; i <= 5; ++i) add(*store, std::to_string(i), "m1", MatchStrength::strong, at(i));
    auto first = store->feed(request(2));
    ASSERT_TRUE(first.nextCursor);

    auto other = request(2, first.nextCursor);
    // All five posts are unseen, so the changed filter would select the same list. The page is
    // empty purely because the cursor was made for other settings. The limit and the unseen count
    // are still reported.
    other.unseenOnly = true;
    auto empty = store->feed(other);
    EXPECT_TRUE(empty.cards.empty());
    EXPECT_EQ(empty.page.showing, 0);
    EXPECT_EQ(empty.page.totalAvailable, 0);
    EXPECT_EQ(empty.page.limit, 2);
    EXPECT_FALSE(empty.page.hasMore);
    EXPECT_FALSE(empty.nextCursor);
    EXPECT_EQ(empty.unseenCount, 5);

    // Built by hand so that the filter matches request(2) and just the anchor is unknown. If the
    // store's filter text changes, this string must follow, or the test would pass on the filter
    // mismatch instead.
    auto gone = FeedKeysetCursor{.afterId = "999", .limit = 2, .filterHash = "all:all:newest:0:0"}
                    .encoded();
    auto vanished = store->feed(request(2, gone));
    EXPECT_TRUE(vanished.cards.empty());
    EXPECT_EQ(vanished.page.showing, 0);
    EXPECT_EQ(vanished.page.totalAvailable, 0);
    EXPECT_FALSE(vanished.page.hasMore);
}

// A cursor holds only while its anchor is in the filtered list: marking the shown posts seen
// under unseenOnly, or hiding the anchor, ends the paging with the empty page; posts that left
// the list before the anchor do not.
TEST_F(LeadStoreFeed, ACursorWhoseAnchorLeftTheFilteredListGivesTheEmptyPage) {
    auto store = open();
    for (int i = 1; i <= 7; ++i) add(*store, std::to_string(i), "m1", MatchStrength::strong, at(i));
    auto unseen = request(3);
    unseen.unseenOnly = true;
    auto first = store->feed(unseen);
    EXPECT_EQ(cardIds(first), (std::vector<std::string>{"7", "6", "5"}));
    // Marks the whole page, anchor 5 included, so the anchor itself leaves the unseen-only list.
    // Four unseen posts remain, but the old cursor cannot reach them.
    ASSERT_EQ(store->markSeen(cardIds(first)).value().size(), 3u);

    unseen.cursor = first.nextCursor;
    auto seen = store->feed(unseen);
    EXPECT_TRUE(seen.cards.empty());
    EXPECT_EQ(seen.page.showing, 0);
    EXPECT_EQ(seen.page.totalAvailable, 0);
    EXPECT_EQ(seen.page.limit, 3);
    EXPECT_FALSE(seen.page.hasMore);
    EXPECT_FALSE(seen.nextCursor);
    EXPECT_EQ(seen.unseenCount, 4);

    // Seen posts stay in a list that is not unseen-only: the same anchor continues there.
    auto everything = request(3);
    auto top = store->feed(everything);
    everything.cursor = top.nextCursor;
    auto next = store->feed(everything);
    EXPECT_EQ(cardIds(next), (std::vector<std::string>{"4", "3", "2"}));
    EXPECT_EQ(next.page.totalAvailable, 7);

    // Post 2 is the anchor of the second page. Post 1 is still waiting behind it, yet the page is
    // empty and says there is no more.
    ASSERT_TRUE(store->setHidden("2", true).value());
    everything.cursor = next.nextCursor;
    auto hidden = store->feed(everything);
    EXPECT_TRUE(hidden.cards.empty());
    EXPECT_EQ(hidden.page.totalAvailable, 0);
    EXPECT_FALSE(hidden.page.hasMore);
}

TEST_F(LeadStoreFeed, CardsCarryLeadStateAndMonitorIds) {
    auto store = open();
    add(*store, "1", "m1", MatchStrength::strong, at(1));
    add(*store, "2", "m1", MatchStrength::strong, at(2));
    add(*store, "3", "m1", MatchStrength::strong, at(3));
    ASSERT_TRUE(store->setStarred("1", at(10)).value());
    ASSERT_TRUE(store->setStarred("2", at(10)).value());
    ASSERT_TRUE(store->archive("2", std::nullopt, at(11)).value());
    auto page = store->feed(request());
    ASSERT_EQ(cardIds(page), (std::vector<std::string>{"3", "2", "1"}));
    // Post 3 was not starred and has no lead, so its card has no state at all. Archiving keeps the
    // lead and the card, and the state changes to "archived".
    EXPECT_EQ(page.cards[0].leadState, std::nullopt);
    EXPECT_EQ(page.cards[1].leadState, "archived");
    EXPECT_EQ(page.cards[2].leadState, "active");
    EXPECT_EQ(page.cards[0].monitorIds, (std::vector<std::string>{"m1"}));
    // A feed of one monitor names it on its cards too, read whole or in place.
    auto named = request();
    named.monitorId = "m1";
    EXPECT_EQ(store->feed(named).cards[0].monitorIds, (std::vector<std::string>{"m1"}));
    // Drops the store that did the writing, so the same request is answered by a newly opened one.
    store.reset();
    EXPECT_EQ(open()->feed(named).cards[0].monitorIds, (std::vector<std::string>{"m1"}));
}

TEST_F(LeadStoreFeed, MarksAndLeads) {
    auto store = open();
    add(*store, "1", "m1", MatchStrength::strong, at(1));
    notices = 0;
    auto none = store->markSeen({});
    EXPECT_TRUE(none.value().empty());
    EXPECT_TRUE(none.ok());
    EXPECT_EQ(notices, 0) << "an empty list changes nothing, so writes nothing";

    // Surrounding spaces are trimmed, so "1" and " 1 " both find the post, and repeats are not
    // merged: two results. "x" matches nothing and is dropped.
    auto repeated = store->markSeen({"1", " 1 ", "x"});
    EXPECT_EQ(repeated.value().size(), 2u);

    auto starred = store->setStarred("https://x.com/roaster/status/1", at(10));
    ASSERT_TRUE(starred.value());
    EXPECT_TRUE(starred.value()->caughtPost.starred);
    EXPECT_EQ(starred.value()->memory.seenCount, 1);
    // Catching the same post for a second monitor after it was starred must reach the existing
    // lead, whose monitorIds are checked below.
    add(*store, "1", "m2", MatchStrength::strong, at(1));
    ASSERT_TRUE(store->setLeadTags("1", {"Hot"}, at(15)).value());
    // Starring again is not a fresh start: starredAt and createdAt stay at 10 and updatedAt alone
    // moves to 20. The tag "Hot" and the handle "Roaster" are expected back in lower case.
    ASSERT_TRUE(store->setStarred("1", at(20)).value());
    auto lead = store->lead("1");
    ASSERT_TRUE(lead);
    EXPECT_EQ(lead->starredAt, at(10));
    EXPECT_EQ(lead->createdAt, at(10));
    EXPECT_EQ(lead->updatedAt, at(20));
    EXPECT_EQ(lead->monitorIds, (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(lead->tags, (std::vector<std::string>{"hot"}));
    EXPECT_EQ(lead->accountId, "roaster");

    // An unknown id is not an error here; the call answers with an empty value.
    EXPECT_FALSE(store->setStarred("nope", at(1)).value());
    EXPECT_FALSE(store->setHidden("nope", true).value());
    auto hidden = store->setHidden("1", true);
    ASSERT_TRUE(hidden.value());
    EXPECT_TRUE(hidden.value()->caughtPost.hidden);
    EXPECT_FALSE(store->setHidden("1", false).value()->caughtPost.hidden);
}

// For every order: hiding each page's posts but its anchor before asking for the next still
// pages through the whole list once, and `totalAvailable` counts what matches now.
TEST_F(LeadStoreFeed, CursorsKeepTheirPlaceInEveryOrder) {
    auto store = open();
    // Holds repeated, zero and missing values, so sorting by these counts has ties and gaps to
    // settle. Likes read the table backwards and reposts read it shifted by three, which keeps the
    // orders from all being the same.
    const std::optional<std::int64_t> counts[] = {5, std::nullopt, 0, 5, 12, std::nullopt, 3, 5, 0};
    for (int i = 1; i <= 9; ++i) {
        const std::int64_t n = counts[i - 1] ? *counts[i - 1] : 0;
        std::optional<Timestamp> posted;
        // Posts 4 and 8 share at(0) and posts 1 and 5 share at(1), while 3, 6 and 9 have no date
        // and fall back to their catch times.
        if (i % 3 != 0) posted = at(i % 4); // equal dates, and some dated by the first catch
        TweetData post = makePost(std::to_string(i), "Roaster", posted);
        post.views = counts[i - 1];
        post.likes = counts[9 - i];
        post.replies = n % 2 ? std::optional<std::int64_t>(n) : std::nullopt;
        post.reposts = counts[(i + 3) % 9];
        ASSERT_TRUE(store
                        ->upsertCaughtPost("m1", post, {}, MatchStrength::strong, std::nullopt,
                                           std::nullopt, at(100 + i))
                        .persisted());
    }
    for (MonitorFeedSort sort : allCases<MonitorFeedSort>()) {
        auto req = request(2);
        req.sort = sort;
        const auto expected = postIds(store->caughtPosts(std::nullopt, MonitorFeedMatch::all, false,
                                                         false, sort, std::nullopt));
        ASSERT_EQ(expected.size(), 9u);
        std::vector<std::string> paged;
        std::int64_t hiddenCount = 0;
        // Nine posts at two a page need five rounds. The cap of ten keeps a cursor that fails to
        // advance from looping forever.
        for (int round = 0; round < 10; ++round) {
            auto page = store->feed(req);
            EXPECT_EQ(page.page.totalAvailable, 9 - hiddenCount);
            auto ids = cardIds(page);
            paged.insert(paged.end(), ids.begin(), ids.end());
            if (!page.nextCursor) break;
            // The anchor stays; the posts shown before it leave the list.
            for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
                ASSERT_TRUE(store->setHidden(ids[i], true).value());
                ++hiddenCount;
            }
            req.cursor = page.nextCursor;
        }
        EXPECT_EQ(paged, expected) << rawValue(sort);
        // Shows the hidden posts again, so the next order also starts with all nine.
        for (const auto& id : paged) ASSERT_TRUE(store->setHidden(id, false).value());
    }
}

TEST_F(LeadStoreFeed, EmptyPageCarriesNoPostsEvenWhenAsked) {
    auto store = open();
    for (int i = 1; i <= 3; ++i) add(*store, std::to_string(i), "m1", MatchStrength::strong, at(i));
    auto first = store->feed(request(1));
    ASSERT_TRUE(first.nextCursor);
    auto req = request(1, first.nextCursor);
    req.sort = MonitorFeedSort::likes; // another filter
    req.includeFullPosts = true;
    auto empty = store->feed(req);
    EXPECT_TRUE(empty.cards.empty());
    EXPECT_FALSE(empty.posts);
    EXPECT_FALSE(empty.nextCursor);
    // Even with allPosts set, the empty page reports the default 20, neither the 1 asked for nor
    // the size of the list.
    req.allPosts = true;
    EXPECT_EQ(store->feed(req).page.limit, 20);

    auto full = request(1, first.nextCursor);
    // Asking for full posts is not part of the filter, so a cursor from a request without them
    // still works. Page one showed post 3, so this one holds post 2, both as a card and as a full
    // post.
    full.includeFullPosts = true;
    auto next = store->feed(full);
    ASSERT_TRUE(next.posts);
    ASSERT_EQ(next.posts->size(), 1u);
    EXPECT_EQ((*next.posts)[0].caughtPost.id, "2");
    EXPECT_EQ(next.cards[0].postId, "2");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
