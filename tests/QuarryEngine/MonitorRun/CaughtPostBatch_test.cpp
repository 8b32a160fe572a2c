// Storing a run's caught posts in one rewrite of the store file: all of them or none.

#include <gtest/gtest.h>

#include "QuarryEngine/Store/LeadStore.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// Two catches made with the same id and relevance are equal in content, which the check for a
// needless rewrite relies on.
CaughtPostUpsert catchOf(const std::string& id, MatchStrength relevance = MatchStrength::strong) {
    TweetData t{};
    t.postId = id;
    t.url = "https://x.com/a/status/" + id;
    t.handle = "author" + id;
    t.text = "hiring a designer";
    return {t, {"designer"}, relevance, "fits", "hiring"};
}

TEST(CaughtPostBatchTest, ABatchIsOneRewriteAndMergesLikeSingleCatches) {
    testing::TemporaryHome home;
    int rewrites = 0;
    // The last callback runs once per rewrite of the store file, so the counter shows whether a
    // batch was written in one go.
    LeadStore store(home.root(), nullptr, [&] { ++rewrites; });
    ASSERT_TRUE(store
                    .upsertCaughtPost("m0", catchOf("1").post, {"cafe"}, MatchStrength::weak, {},
                                      {}, Timestamp::fromSeconds(100))
                    .persisted());
    // Drops the rewrite of the first single catch, so the count covers the batch alone.
    rewrites = 0;
    auto results = store.upsertCaughtPosts("m1", {catchOf("1"), catchOf("2"), catchOf("3")},
                                           Timestamp::fromSeconds(200));
    EXPECT_EQ(rewrites, 1);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[0].created);
    EXPECT_TRUE(results[1].created);
    for (const auto& r : results) EXPECT_TRUE(r.persisted());
    // Post 1 was known from m0, so the batch adds to it: monitors and terms are joined, weak rises
    // to strong, the first catch stays at 100 and the last moves to 200.
    auto merged = store.caughtPost("1");
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->monitorIds, (std::vector<std::string>{"m0", "m1"}));
    EXPECT_EQ(merged->matchedTerms, (std::vector<std::string>{"cafe", "designer"}));
    EXPECT_EQ(merged->relevance, MatchStrength::strong);
    EXPECT_EQ(merged->firstCaughtAt, Timestamp::fromSeconds(100));
    EXPECT_EQ(merged->lastCaughtAt, Timestamp::fromSeconds(200));

    // The same catches again tell the store nothing new: no rewrite.
    rewrites = 0;
    store.upsertCaughtPosts("m1", {catchOf("2"), catchOf("3")}, Timestamp::fromSeconds(200));
    EXPECT_EQ(rewrites, 0);
}

TEST(CaughtPostBatchTest, AFailedWriteStoresNoneOfTheBatch) {
    testing::TemporaryHome home;
    bool refuse = false;
    // The second argument is asked before a write; a returned text makes the write fail with that
    // code, and nullopt lets it through.
    LeadStore store(
        home.root(),
        [&]() -> std::optional<std::string> {
            if (refuse) return std::string("STORAGE_WRITE_FAILED");
            return std::nullopt;
        },
        [] {});
    ASSERT_TRUE(store.upsertCaughtPosts("m1", {catchOf("1")}, Timestamp::fromSeconds(1))
                    .front()
                    .persisted());
    refuse = true;
    // The batch mixes a stored post with a new one, so a refusal must neither add 2 nor move the
    // last catch of 1 from second 1 to second 2.
    auto results =
        store.upsertCaughtPosts("m1", {catchOf("1"), catchOf("2")}, Timestamp::fromSeconds(2));
    for (const auto& r : results) {
        // Asserted first, because error() is read on the next line.
        ASSERT_FALSE(r.persisted());
        EXPECT_EQ(r.written.error().code, "STORAGE_WRITE_FAILED");
    }
    refuse = false;
    EXPECT_FALSE(store.caughtPost("2")) << "nothing of the refused batch is kept";
    EXPECT_EQ(store.caughtPost("1")->lastCaughtAt, Timestamp::fromSeconds(1));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
