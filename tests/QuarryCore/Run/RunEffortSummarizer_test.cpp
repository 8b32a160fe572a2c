#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Run/RunEffortSummarizer.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

RunResult posts(std::size_t n) {
    return RunResult{std::vector<XPost>(n)};
}

RunReceipts receipts(std::int64_t ok, std::int64_t failed, std::int64_t calls, std::int64_t items,
                     std::int64_t verified, std::map<std::string, std::string> extra = {}) {
    return RunReceipts{ok, failed, calls, items, verified, false, {}, std::move(extra)};
}

TEST(RunEffortSummarizer, ExaminedCount) {
    EXPECT_EQ(RunEffortSummarizer::summarize(posts(10), receipts(1, 0, 1, 10, 25)).examined, 25);
    EXPECT_EQ(RunEffortSummarizer::summarize(posts(10), receipts(1, 0, 1, 10, 4)).examined, 10);
    const std::vector<std::pair<std::string, std::int64_t>> entries{
        {"40", 40},
        {"+40", 40},
        {"-3", -3},
        {"40 ", 25},
        {"", 25},
        {"+", 25},
        {"forty", 25},
        {"99999999999999999999", 25},
        {"-9223372036854775808", INT64_MIN}};
    for (const auto& [text, examined] : entries)
        EXPECT_EQ(RunEffortSummarizer::summarize(
                      posts(10), receipts(1, 0, 1, 10, 25, {{"postsExamined", text}}))
                      .examined,
                  examined)
            << "\"" << text << "\"";
}

TEST(RunEffortSummarizer, StepsLabelsAndText) {
    EXPECT_EQ(RunEffortSummarizer::summarize(posts(0), receipts(2, 1, 5, 0, 0)).retrievalSteps, 5);
    EXPECT_EQ(RunEffortSummarizer::summarize(posts(0), receipts(4, 0, 1, 0, 0)).retrievalSteps, 4);

    auto one = RunEffortSummarizer::summarize(posts(1), receipts(1, 0, 1, 1, 0));
    EXPECT_EQ(one.text, "examined 1 post \u00b7 1 retrieval step \u00b7 1 post");
    EXPECT_EQ(one.itemLabel, "post");
    auto zero = RunEffortSummarizer::summarize(posts(0), receipts(0, 0, 0, 0, 0));
    EXPECT_EQ(zero.text, "examined 0 posts \u00b7 0 retrieval steps \u00b7 0 posts");
    EXPECT_EQ(zero.itemLabel, "posts");

    CachedRun run{SurfaceKey::home(),      RefreshDepth::quick,      "h", "s", 1, "m", posts(3),
                  receipts(1, 0, 1, 3, 7), Timestamp::fromSeconds(0)};
    auto fromRun = RunEffortSummarizer::summarize(run);
    EXPECT_EQ(fromRun, RunEffortSummarizer::summarize(run.result, run.receipts));
    EXPECT_EQ(fromRun.sourcesVerified, 7);
    testing::expectRoundTrip(fromRun, "summary");
    testing::expectWritesEveryKey(fromRun, "summary");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
