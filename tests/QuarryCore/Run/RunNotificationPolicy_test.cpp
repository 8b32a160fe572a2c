#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Run/RunDefinitionHasher.h"
#include "QuarryCore/Run/RunNotificationPolicy.h"
#include "QuarryCore/Run/RunResultIdentity.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

const SurfaceKey surface{"search:rust"};

XPost post(std::string handle, std::string text, std::optional<std::string> likes = "3") {
    XPost p{};
    p.handle = std::move(handle);
    p.text = std::move(text);
    p.likes = std::move(likes);
    p.url = "https://x.com/" + p.handle + "/status/1";
    return p;
}

CachedRun cached(std::vector<XPost> posts, std::string hash = "h",
                 Timestamp completedAt = Timestamp::fromSeconds(1000)) {
    return CachedRun{surface,
                     RefreshDepth::quick,
                     std::move(hash),
                     "rust",
                     1,
                     "grok-build",
                     RunResult{std::move(posts)},
                     RunReceipts{1, 0, 1, 0, 0, false, {}, {}},
                     completedAt};
}

JobSnapshot snapshot(JobPhase phase, std::optional<Timestamp> completedAt = std::nullopt) {
    return JobSnapshot{"J", surface, phase, std::nullopt, completedAt, std::nullopt, {}, {}, 0};
}

TEST(RunResultIdentity, ContentIgnoresCountsButNotOrderTextOrDefinition) {
    auto base = cached({post("a", "one"), post("b", "two")});
    EXPECT_EQ(
        RunResultIdentity::contentId(base),
        RunResultIdentity::contentId(cached({post("a", "one", "900"), post("b", "two", {})})));
    EXPECT_NE(RunResultIdentity::contentId(base),
              RunResultIdentity::contentId(cached({post("b", "two"), post("a", "one")})));
    EXPECT_NE(RunResultIdentity::contentId(base),
              RunResultIdentity::contentId(cached({post("a", "one!"), post("b", "two")})));
    EXPECT_NE(RunResultIdentity::contentId(base),
              RunResultIdentity::contentId(cached({post("a", "one"), post("b", "two")}, "h2")));
    // The hash of "search" and U+001D alone.
    EXPECT_EQ(RunResultIdentity::contentId(cached({})),
              "h:" + RunDefinitionHasher::stableHash("search\x1d"));
    EXPECT_EQ(RunResultIdentity::itemCount(base.result), 2);
}

TEST(RunNotificationPolicy, DecisionRules) {
    const auto first = cached({post("a", "one")});
    const auto twelve = cached(std::vector<XPost>(12, post("a", "one")));
    struct Row {
        const char* label;
        JobSnapshot snapshot;
        std::optional<CachedRun> before, after;
        bool watched;
        std::optional<RunNotificationSuppression> suppression;
        std::string title, body, id;
    };
    const Timestamp t = Timestamp::fromMicroseconds(100'500'000);
    const std::vector<Row> rows{
        {"watched failure", snapshot(JobPhase::failed), std::nullopt, std::nullopt, true,
         RunNotificationSuppression::watched},
        {"running", snapshot(JobPhase::searching), std::nullopt, first, false,
         RunNotificationSuppression::notTerminal},
        {"done without cache after", snapshot(JobPhase::done), first, std::nullopt, false,
         RunNotificationSuppression::noCachedResult},
        {"same content", snapshot(JobPhase::done), first, first, false,
         RunNotificationSuppression::noChange},
        {"first run", snapshot(JobPhase::done, t), std::nullopt, first, false, std::nullopt,
         "Search updated", "1 posts ready.", "search:rust:101"},
        {"warnings", snapshot(JobPhase::doneWithWarnings, Timestamp::fromMicroseconds(100'400'000)),
         first, twelve, false, std::nullopt, "Search updated", "12 posts ready with warnings.",
         "search:rust:100"},
        {"completion from the cached run", snapshot(JobPhase::done), std::nullopt, first, false,
         std::nullopt, "Search updated", "1 posts ready.", "search:rust:1000"},
        {"failed over a cache", snapshot(JobPhase::failed), first, first, false,
         RunNotificationSuppression::failureWithCachedFallback},
        {"failed first run", snapshot(JobPhase::failed, t), std::nullopt, std::nullopt, false,
         std::nullopt, "Quarry refresh failed", "Open Quarry to retry.", "failure:search:rust:101"},
        {"cancelled", snapshot(JobPhase::cancelled), std::nullopt, first, false,
         RunNotificationSuppression::quietTerminal},
        {"superseded", snapshot(JobPhase::superseded), std::nullopt, first, false,
         RunNotificationSuppression::quietTerminal},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        auto d = RunNotificationPolicy::decision(row.snapshot, row.before, row.after, row.watched,
                                                 Timestamp::fromSeconds(7));
        EXPECT_EQ(d.surface, surface);
        EXPECT_EQ(d.suppression, row.suppression);
        EXPECT_EQ(d.shouldNotify, !row.suppression);
        EXPECT_EQ(d.banner.has_value(), !row.suppression);
        if (d.banner) {
            EXPECT_EQ(d.banner->title, row.title);
            EXPECT_EQ(d.banner->body, row.body);
            EXPECT_EQ(d.banner->id, row.id);
            EXPECT_EQ(d.banner->surfaces, std::vector<SurfaceKey>{surface});
        }
        testing::expectRoundTrip(CoreJSON::decode<RunNotificationDecision>(CoreJSON::encode(d)),
                                 row.label);
    }
    auto failedNow = RunNotificationPolicy::decision(
        snapshot(JobPhase::failed), std::nullopt, std::nullopt, false, Timestamp::fromSeconds(7));
    EXPECT_EQ(failedNow.banner->completedAt, Timestamp::fromSeconds(7));
    EXPECT_EQ(failedNow.banner->itemCount, 0);
}

TEST(RunNotificationPolicy, Coalesce) {
    auto banner = [](std::string key, std::int64_t items, std::int64_t at) {
        return RunNotificationBanner{
            key + ":" + std::to_string(at), {SurfaceKey{key}}, "Search updated", "", items,
            Timestamp::fromSeconds(at)};
    };
    EXPECT_EQ(RunNotificationPolicy::coalesce({}, Timestamp::fromSeconds(1)), std::nullopt);
    auto single = banner("search:a", 2, 50);
    EXPECT_EQ(RunNotificationPolicy::coalesce({single}, Timestamp::fromSeconds(1)), single);

    auto merged = RunNotificationPolicy::coalesce(
        {banner("search:b", 0, 30), banner("search:a", 2, 10), banner("home", 5, 20)},
        Timestamp::fromMicroseconds(99'500'000));
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->body, "3 run targets updated \u2014 7 items ready.");
    EXPECT_EQ(merged->title, "Quarry updated");
    EXPECT_EQ(merged->itemCount, 7);
    EXPECT_EQ(merged->completedAt, Timestamp::fromSeconds(30));
    EXPECT_EQ(merged->id, "batch:100:search:a,home,search:b");

    auto twice = RunNotificationPolicy::coalesce(
        {banner("search:a", 1, 10), banner("search:a", 1, 10)}, Timestamp::fromSeconds(5));
    EXPECT_EQ(twice->body, "2 run targets updated \u2014 2 items ready.");
    EXPECT_EQ(twice->surfaces.size(), 2u);
    EXPECT_EQ(twice->id, "batch:5:search:a,search:a");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
