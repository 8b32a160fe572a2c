/*
 * Runs repeated catches of posts through a lead store on disk and checks two views of each: the
 * record the upsert returns and what the store reads back. The views agree when the write succeeds
 * and can part when it fails, so several tests assert both. The earlier tests cover how input is
 * normalised, matched to a stored post and merged. The later ones set up a fault before the catch
 * under test: a failing backup, a lock that can't be taken, or a store file that doesn't decode.
 */
#include <gtest/gtest.h>

#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::at;
using testing::makePost;

class LeadStoreUpsert : public testing::StoreTest {
protected:
    // Parameters are ordered so that a test names only what it is about; the store's own call
    // takes the terms before the relevance. A left-out reason or quote arrives as nullopt, and a
    // left-out time is at(0), so catches without a time share one timestamp.
    CaughtPostUpsertResult catchPost(LeadStore& store, const std::string& monitorId,
                                     const TweetData& post, MatchStrength relevance,
                                     std::optional<std::string> reason = std::nullopt,
                                     std::optional<std::string> quote = std::nullopt,
                                     std::vector<std::string> terms = {}, Timestamp when = at(0)) {
        return store.upsertCaughtPost(monitorId, post, terms, relevance, reason, quote, when);
    }
};

TEST_F(LeadStoreUpsert, FirstCatch) {
    auto store = open();
    TweetData post = makePost("ABC");
    // The untidy input is deliberate. The terms trim to "b", "a", "b" and an empty string; the
    // empty one is dropped, the duplicate folded and the rest sorted, giving "a", "b". Reason and
    // quote are trimmed at both ends.
    auto result = catchPost(*store, "m1", post, MatchStrength::strong, "  wants a roaster \n",
                            " quote ", {" b", "a", "b", " "}, at(7));
    EXPECT_TRUE(result.created);
    EXPECT_TRUE(result.persisted());
    const CaughtPost& p = result.post;
    // Ids are lower-cased both in the record and in its embedded post, and the lookup further down
    // folds "ABC" the same way.
    EXPECT_EQ(p.id, "abc");
    EXPECT_EQ(p.post.postId, "abc");
    EXPECT_EQ(p.monitorIds, (std::vector<std::string>{"m1"}));
    EXPECT_EQ(p.matchedTerms, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p.matchReason, "wants a roaster");
    EXPECT_EQ(p.sourceQuote, "quote");
    EXPECT_EQ(p.firstCaughtAt, at(7));
    EXPECT_EQ(p.lastCaughtAt, at(7));
    EXPECT_FALSE(p.seen || p.starred || p.hidden);
    EXPECT_EQ(store->caughtPost("ABC"), p);

    // A weak match drops reason and quote even on a first catch, where there is nothing stored to
    // protect.
    auto weak = catchPost(*store, "m1", makePost("2"), MatchStrength::weak, "reason", "quote");
    EXPECT_EQ(weak.post.matchReason, std::nullopt);
    EXPECT_EQ(weak.post.sourceQuote, std::nullopt);
}

TEST_F(LeadStoreUpsert, IdAndAddressLandOnOnePost) {
    auto store = open();
    ASSERT_TRUE(catchPost(*store, "m1", makePost("12345"), MatchStrength::weak).created);
    // With no id of its own, the post is identified from its address: "12345" is taken from after
    // "status/" and before the query string.
    TweetData byAddress = makePost("");
    byAddress.url = "https://x.com/roaster/status/12345?s=20";
    auto again = catchPost(*store, "m2", byAddress, MatchStrength::weak);
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.post.id, "12345");
    EXPECT_EQ(again.post.post.url, byAddress.url);
    EXPECT_EQ(again.post.monitorIds, (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(store->posts().size(), 1u);
    // A monitor that already caught the post adds no second entry.
    EXPECT_FALSE(catchPost(*store, "m2", makePost("12345"), MatchStrength::weak).created);
    EXPECT_EQ(store->caughtPost("12345")->monitorIds, (std::vector<std::string>{"m1", "m2"}));
}

TEST_F(LeadStoreUpsert, MergeRules) {
    auto store = open();
    TweetData first = makePost("1");
    first.views = 10;
    first.likes = 3;
    first.displayName = "Roaster Co";
    first.verified = true;
    first.media = {TweetMedia{"m", TweetMediaKind::image, "https://i", std::nullopt, std::nullopt}};
    ASSERT_TRUE(catchPost(*store, "m1", first, MatchStrength::strong, "first reason", "first quote",
                          {"x"}, at(10))
                    .persisted());
    // Both flags are set between the two catches, so the merge has to carry them over from the
    // stored record rather than rebuild it from the new post.
    ASSERT_TRUE(store->setHidden("1", true).value());
    ASSERT_TRUE(store->markSeen({"1"}).value().size() == 1);

    TweetData second = makePost("1");
    second.text = "";
    second.views = 99;
    second.verified = false;
    // This catch carries a lower relevance and an earlier time than the stored one, to show that
    // neither the match strength nor its reason and quote are downgraded.
    auto weak = catchPost(*store, "m2", second, MatchStrength::weak, "weak reason", "weak quote",
                          {"y"}, at(5));
    const CaughtPost& p = weak.post;
    EXPECT_FALSE(weak.created);
    EXPECT_EQ(p.relevance, MatchStrength::strong);
    EXPECT_EQ(p.matchReason, "first reason");
    EXPECT_EQ(p.sourceQuote, "first quote");
    EXPECT_EQ(p.post.views, 99);
    EXPECT_EQ(p.post.likes, 3) << "a missing count keeps the stored one";
    EXPECT_EQ(p.post.displayName, "Roaster Co");
    EXPECT_EQ(p.post.text, first.text) << "an empty text keeps the stored one";
    // Verified is sticky: the false in the newer post does not clear the stored true.
    EXPECT_TRUE(p.post.verified);
    EXPECT_EQ(p.post.media, first.media);
    EXPECT_EQ(p.matchedTerms, (std::vector<std::string>{"x", "y"}));
    // The first time is that of the first call, not the smallest time seen, so here it lies after
    // the last time: at(10) against at(5).
    EXPECT_EQ(p.firstCaughtAt, at(10));
    EXPECT_EQ(p.lastCaughtAt, at(5)) << "a plain assignment, even backwards";
    EXPECT_TRUE(p.seen && p.hidden);

    // The reason decides for the pair. Blank after trimming, it leaves both stored values alone,
    // so "new quote" is discarded too.
    auto blank = catchPost(*store, "m2", second, MatchStrength::strong, "   ", "new quote");
    EXPECT_EQ(blank.post.matchReason, "first reason");
    EXPECT_EQ(blank.post.sourceQuote, "first quote");
    // A usable reason replaces the pair as a whole: the missing quote clears "first quote" instead
    // of leaving it beside a reason it doesn't belong to.
    auto noQuote = catchPost(*store, "m2", second, MatchStrength::strong, " new reason ");
    EXPECT_EQ(noQuote.post.matchReason, "new reason");
    EXPECT_EQ(noQuote.post.sourceQuote, std::nullopt);
}

TEST_F(LeadStoreUpsert, ChangedHandleIsRecordedOnce) {
    auto store = open();
    ASSERT_TRUE(catchPost(*store, "m1", makePost("1", "OldName"), MatchStrength::weak).persisted());
    ASSERT_TRUE(
        catchPost(*store, "m1", makePost("1", "@NewName"), MatchStrength::weak).persisted());
    // The third catch repeats the handle now stored, so it must not add another prior handle.
    ASSERT_TRUE(
        catchPost(*store, "m1", makePost("1", "@NewName"), MatchStrength::weak).persisted());
    auto account = store->account("newname");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->priorHandles, (std::vector<std::string>{"oldname"}));
    // An old handle still finds the account, with or without the leading "@" and in any letter
    // case.
    EXPECT_EQ(store->account("@OldName")->id, "newname");
}

// The prior handle belongs to the account the merged post is grouped under, also when the new
// answer lacks the author id an earlier one carried.
TEST_F(LeadStoreUpsert, PriorHandleGoesToTheMergedPostsAccount) {
    auto store = open();
    TweetData first = makePost("1", "OldName");
    first.accountId = "U42";
    ASSERT_TRUE(catchPost(*store, "m1", first, MatchStrength::weak).persisted());
    // This post has no author id, so the merge keeps "U42" and the account stays "u42". Grouping
    // by the new post alone would file the old handle under "newname".
    ASSERT_TRUE(catchPost(*store, "m1", makePost("1", "NewName"), MatchStrength::weak).persisted());
    auto account = store->account("u42");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->handle, "NewName");
    EXPECT_EQ(account->priorHandles, (std::vector<std::string>{"oldname"}));
    EXPECT_EQ(store->account("oldname")->id, "u42");
    EXPECT_FALSE(store->account("newname-no-such"));
    EXPECT_EQ(store->accounts().size(), 1u) << "no stray overlay under the new handle";
}

TEST_F(LeadStoreUpsert, WriteFailureKeepsTheComputedRecord) {
    auto store = open();
    ASSERT_TRUE(catchPost(*store, "m1", makePost("1"), MatchStrength::weak).persisted());
    // Set only after the first catch is stored, so that the second one fails at the backup and has
    // a record to merge with.
    hookCode = "STORAGE_BACKUP_FAILED";
    auto result = catchPost(*store, "m2", makePost("1"), MatchStrength::strong, "r");
    EXPECT_FALSE(result.created);
    EXPECT_FALSE(result.persisted());
    ASSERT_FALSE(result.written.ok());
    EXPECT_EQ(result.written.error().code, "STORAGE_BACKUP_FAILED");
    EXPECT_EQ(LeadStore::failureReason(result.written.error()),
              "Pre-write backup failed; write aborted.");
    // The returned record shows the merge that was attempted, while the store below still has only
    // "m1". Callers must check persisted() before treating the record as saved.
    EXPECT_EQ(result.post.monitorIds, (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(store->caughtPost("1")->monitorIds, (std::vector<std::string>{"m1"}));
}

TEST_F(LeadStoreUpsert, MonitorIdsStaySortedAndUnique) {
    auto store = open();
    const std::pair<const char*, std::vector<std::string>> catches[] = {
        {"m1", {"m1"}},        {"m1", {"m1"}},          {"a", {"a", "m1"}},
        {" m1 ", {"a", "m1"}}, {"z", {"a", "m1", "z"}},
    };
    // Each row builds on the ones before it, so their order matters. " m1 " is trimmed before the
    // comparison and therefore adds nothing.
    for (const auto& [monitor, expected] : catches)
        EXPECT_EQ(catchPost(*store, monitor, makePost("1"), MatchStrength::weak).post.monitorIds,
                  expected)
            << monitor;
    EXPECT_EQ(store->caughtPost("1")->monitorIds, (std::vector<std::string>{"a", "m1", "z"}));
}

TEST_F(LeadStoreUpsert, BadInputStillMakesARecord) {
    auto store = open();
    TweetData anonymous = makePost("", "");
    // An empty monitor id is kept as an entry, unlike a blank term, and the post and its account
    // are both stored under the empty key.
    auto result = catchPost(*store, "", anonymous, MatchStrength::weak);
    EXPECT_TRUE(result.created);
    EXPECT_TRUE(result.persisted());
    EXPECT_EQ(result.post.id, "");
    EXPECT_EQ(result.post.monitorIds, (std::vector<std::string>{""}));
    EXPECT_TRUE(result.post.matchedTerms.empty());
    ASSERT_TRUE(store->caughtPost(""));
    EXPECT_EQ(store->account("")->caughtPostIds, (std::vector<std::string>{""}));
}

TEST_F(LeadStoreUpsert, LockFailureLeavesTheStoreUnchanged) {
    auto store = open();
    ASSERT_TRUE(
        catchPost(*store, "m1", makePost("1", "OldName"), MatchStrength::weak, {}, {}, {"x"}, at(1))
            .persisted());
    const std::string before = storedText();
    // A folder at the lock file's path can't be opened as a lock file. The existing file has to go
    // first, since a folder can't be created over it.
    std::filesystem::remove(lockFile());
    std::filesystem::create_directories(lockFile());
    // Cleared after the setup so that only notices from the failing catch count.
    notices = 0;

    auto result = catchPost(*store, "m2", makePost("1", "NewName"), MatchStrength::strong, " why ",
                            " quote ", {"y"}, at(9));
    // False here although the post below is built like a first catch: without the lock, nothing
    // was created.
    EXPECT_FALSE(result.created);
    EXPECT_FALSE(result.persisted());
    ASSERT_FALSE(result.written.ok());
    EXPECT_EQ(result.written.error().code, "STORAGE_LOCK_FAILED");
    const std::string reason = LeadStore::failureReason(result.written.error());
    // A match at position 0 tests the prefix only, leaving the rest of the message free to vary.
    EXPECT_EQ(reason.rfind("Could not acquire monitor-store write lock: ", 0), 0u) << reason;
    // What a first catch would have made, without looking at the store.
    EXPECT_EQ(result.post.monitorIds, (std::vector<std::string>{"m2"}));
    EXPECT_EQ(result.post.matchedTerms, (std::vector<std::string>{"y"}));
    EXPECT_EQ(result.post.matchReason, "why");
    EXPECT_EQ(result.post.sourceQuote, "quote");
    EXPECT_EQ(result.post.firstCaughtAt, at(9));
    EXPECT_EQ(result.post.post.handle, "NewName");

    EXPECT_EQ(storedText(), before);
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(store->caughtPost("1")->monitorIds, (std::vector<std::string>{"m1"}));
    // The handle change from "OldName" to "NewName" must not leave a trace either.
    EXPECT_TRUE(store->account("oldname")->priorHandles.empty());
}

TEST_F(LeadStoreUpsert, RefusedStoreReportsNeedsRecovery) {
    // The broken file has to be there before the store opens and loads it.
    testing::writeBytes(storeFile(), "{ not json");
    auto store = open();
    auto result = catchPost(*store, "m1", makePost("1"), MatchStrength::weak);
    // Created only says that no stored record was found. It is true here with nothing written, in
    // contrast to the lock failure.
    EXPECT_TRUE(result.created);
    EXPECT_FALSE(result.persisted());
    ASSERT_FALSE(result.written.ok());
    EXPECT_EQ(result.written.error().code, "STORAGE_NEEDS_RECOVERY");
    EXPECT_EQ(LeadStore::failureReason(result.written.error()),
              "Monitor store needs recovery; write blocked: " + storeFile().string() +
                  " cannot be read.");
    EXPECT_EQ(result.post.id, "1");
    EXPECT_EQ(testing::readBytes(storeFile()), "{ not json");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
