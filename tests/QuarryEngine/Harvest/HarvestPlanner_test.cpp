/*
 * Checks how HarvestPlanner turns operators, a mode and a fixed time into an ordered list of
 * search calls. A plan holds the calls for pending slices first, then a head without a ceiling,
 * then rungs whose max_id lies three hours further back each time, with repeated calls removed.
 * Expected ids are computed from `now` through Snowflake::lowerBoundId, so whole calls can be
 * compared exactly. No search is made; the helpers that build, join, dedupe and budget the calls
 * are also tested on their own.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Post/Snowflake.h"
#include "QuarryEngine/Harvest/HarvestPlanner.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Calls = std::vector<HarvestCall>;

const Timestamp now = Timestamp::fromSeconds(1740830400); // 2025-03-01T12:00:00Z

// Takes fractions, for ids between two ladder steps, and negative hours, for ids in the future.
std::string idHoursAgo(double hours) {
    return Snowflake::lowerBoundId(now.addingSeconds(-hours * 3600));
}

std::vector<std::optional<std::string>> ceilings(const Calls& calls) {
    std::vector<std::optional<std::string>> out;
    for (const auto& c : calls) out.push_back(c.maxId);
    return out;
}

TEST(HarvestPlanner, FirstRunReachesBackInThreeHourRungs) {
    auto calls = HarvestPlanner::plan(" ai OR ml ", HarvestPlanner::Window{}, now, 10, 8);
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0], (HarvestCall{" ai OR ml ", 10, {}, {}})) << "the head keeps the blanks";
    // Rung k has its ceiling 3 * k hours back, so the last one, k = 7, starts 21 hours ago. Unlike
    // the head, rungs have a term appended, and that trims the operators.
    for (int k = 1; k < 8; ++k) {
        std::string id = idHoursAgo(3 * k);
        EXPECT_EQ(calls[k], (HarvestCall{"ai OR ml max_id:" + id, 10, id, {}})) << k;
    }

    // A day has room for more steps; the allowance of 3 cuts the ladder and includes the head.
    auto three = HarvestPlanner::plan("q", HarvestPlanner::Window{86400}, now, 10, 3);
    EXPECT_EQ(ceilings(three), (std::vector<std::optional<std::string>>{std::nullopt, idHoursAgo(3),
                                                                        idHoursAgo(6)}));

    // With no operators the term stands alone, without a leading space.
    auto empty = HarvestPlanner::plan("", HarvestPlanner::Window{}, now, 10, 2);
    EXPECT_EQ(empty, (Calls{{"", 10, {}, {}}, {"max_id:" + idHoursAgo(3), 10, idHoursAgo(3), {}}}));
}

TEST(HarvestPlanner, IncrementalLadderReachesBackTowardsTheHighWaterId) {
    // At 7.5 hours the ceilings at 3 and 6 hours are still newer than the id. One at 9 hours would
    // lie below the since_id and could match nothing, so the ladder ends there.
    const std::string hwm = idHoursAgo(7.5);
    auto calls = HarvestPlanner::plan("ai  ", HarvestPlanner::Incremental{hwm}, now, 10, 8);
    EXPECT_EQ(calls,
              (Calls{{"ai since_id:" + hwm, 10, {}, hwm},
                     {"ai since_id:" + hwm + " max_id:" + idHoursAgo(3), 10, idHoursAgo(3), hwm},
                     {"ai since_id:" + hwm + " max_id:" + idHoursAgo(6), 10, idHoursAgo(6), hwm}}));
    const std::string recent = idHoursAgo(1);
    auto bare = HarvestPlanner::incremental(" \t", recent, now, 5, 8);
    EXPECT_EQ(bare, (Calls{{"since_id:" + recent, 5, {}, recent}}));
    const std::string old = idHoursAgo(4);
    auto bareRungs = HarvestPlanner::incremental("", old, now, 5, 8);
    EXPECT_EQ(bareRungs,
              (Calls{{"since_id:" + old, 5, {}, old},
                     {"since_id:" + old + " max_id:" + idHoursAgo(3), 5, idHoursAgo(3), old}}));
    // The uncapped ladder: 100 hours back with a large allowance gives 33 rungs.
    EXPECT_EQ(HarvestPlanner::incremental("q", idHoursAgo(100), now, 10, 50).size(), 34u);
}

TEST(HarvestPlanner, LadderLengthFollowsModeAgeAndAllowance) {
    struct Case {
        const char* what;
        HarvestPlanner::Mode mode;
        // Counts calls including the head, and values below 1 act as 1, so a plan has at least its
        // head.
        std::int64_t maxRungs;
        std::size_t calls;
    };
    // The two modes differ at the boundary. A window of exactly 10800 seconds gets a rung at its
    // far edge, while an id exactly 3 hours old gets none, as floor and ceiling would be the same
    // id. A window of 7 hours holds two whole steps, hence three calls. An id that is no number
    // has no age to measure and leaves just the head.
    const Case cases[] = {
        {"window, allowance 1", HarvestPlanner::Window{86400}, 1, 1},
        {"window, allowance 0", HarvestPlanner::Window{86400}, 0, 1},
        {"window, negative allowance", HarvestPlanner::Window{86400}, -4, 1},
        {"window, allowance above 8", HarvestPlanner::Window{86400}, 30, 8},
        {"window shorter than a step", HarvestPlanner::Window{10799}, 8, 1},
        {"window of exactly one step", HarvestPlanner::Window{10800}, 8, 2},
        {"window of 7 hours", HarvestPlanner::Window{25200}, 8, 3},
        {"window of 48 hours, capped", HarvestPlanner::Window{172800}, 8, 8},
        {"id 7.5 hours old", HarvestPlanner::Incremental{idHoursAgo(7.5)}, 8, 3},
        {"id 30 hours old, capped at 8", HarvestPlanner::Incremental{idHoursAgo(30)}, 20, 8},
        {"id 30 hours old, allowance 3", HarvestPlanner::Incremental{idHoursAgo(30)}, 3, 3},
        {"id 30 hours old, allowance 0 counts as 1", HarvestPlanner::Incremental{idHoursAgo(30)}, 0,
         1},
        {"id exactly 3 hours old", HarvestPlanner::Incremental{idHoursAgo(3)}, 8, 1},
        {"id just over 3 hours old", HarvestPlanner::Incremental{idHoursAgo(3.01)}, 8, 2},
        {"id one hour old", HarvestPlanner::Incremental{idHoursAgo(1)}, 8, 1},
        {"id in the future", HarvestPlanner::Incremental{idHoursAgo(-10)}, 8, 1},
        {"id not a number", HarvestPlanner::Incremental{"latest"}, 8, 1},
        {"empty id", HarvestPlanner::Incremental{""}, 8, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HarvestPlanner::plan("q", c.mode, now, 10, c.maxRungs).size(), c.calls) << c.what;
}

TEST(HarvestPlanner, SliceCallsComeFirstAndWinOverEqualLadderCalls) {
    struct Case {
        HarvestSlice slice;
        HarvestCall call;
    };
    const Timestamp failed = Timestamp::fromSeconds(100);
    // An empty since id adds no term, but an empty max id does: only nullopt means that there is
    // no ceiling. The failure time and the attempt count do not affect the call.
    const Case cases[] = {
        {{"", std::nullopt, failed, 1}, {"ai", 10, {}, {}}},
        {{"55", std::nullopt, failed, 1}, {"ai since_id:55", 10, {}, "55"}},
        {{"55", "99", failed, 2}, {"ai since_id:55 max_id:99", 10, "99", "55"}},
        {{"", "99", failed, 1}, {"ai max_id:99", 10, "99", {}}},
        {{"55", "", failed, 1}, {"ai since_id:55 max_id:", 10, "", "55"}},
    };
    // Here line breaks around the operators are trimmed as well, which append alone does not do.
    for (const auto& c : cases)
        EXPECT_EQ(HarvestPlanner::call(c.slice, "\n ai \t\n", 10), c.call) << c.call.query;

    // An id one hour old yields a ladder of just the head, and sameAsHead asks for exactly that.
    // Three candidate calls therefore become two, with the slices in the order given.
    const std::string hwm = idHoursAgo(1);
    HarvestSlice sameAsHead{hwm, std::nullopt, failed, 1};
    HarvestSlice older{"7", "8", failed, 1};
    auto calls = HarvestPlanner::plan("ai", HarvestPlanner::Incremental{hwm}, now, 10, 8,
                                      {older, sameAsHead});
    EXPECT_EQ(calls, (Calls{{"ai since_id:7 max_id:8", 10, "8", "7"},
                            {"ai since_id:" + hwm, 10, {}, hwm}}));

    // The key is the query with both id bounds. The second and fifth entries differ from earlier
    // ones only in their limit, so they are dropped and the earlier limit stays.
    EXPECT_EQ(HarvestPlanner::dedupeCalls({{"a", 10, {}, {}},
                                           {"a", 20, {}, {}},
                                           {"a", 10, "1", {}},
                                           {"a", 10, {}, "1"},
                                           {"a", 30, "1", {}}}),
              (Calls{{"a", 10, {}, {}}, {"a", 10, "1", {}}, {"a", 10, {}, "1"}}))
        << "the first wins and the limit is not part of the key";
    EXPECT_TRUE(HarvestPlanner::dedupeCalls({}).empty());
}

TEST(HarvestPlanner, AppendTrimsBlanksButKeepsLineBreaks) {
    EXPECT_EQ(HarvestPlanner::append("  ai\t", "max_id:1"), "ai max_id:1");
    // Trimming removes the outer spaces and stops at the line break, which is kept; the joining
    // space then follows it.
    EXPECT_EQ(HarvestPlanner::append(" ai\n ", "max_id:1"), "ai\n max_id:1");
    // The no-break space counts as a blank, so nothing is left of the operators and no joining
    // space is added.
    EXPECT_EQ(HarvestPlanner::append("\u00a0\t ", "max_id:1"), "max_id:1");
    EXPECT_EQ(HarvestPlanner::append("", "since_id:2"), "since_id:2");
}

TEST(HarvestPlanner, RungAllowanceComesFromTheCallBudget) {
    GrokCallBudget budget = GrokCallBudget::defaultBudget();
    EXPECT_EQ(HarvestPlanner::rungAllowance(HarvestPlanner::Window{}, now, budget),
              budget.maxFirstRunCalls);
    EXPECT_EQ(
        HarvestPlanner::rungAllowance(HarvestPlanner::Incremental{idHoursAgo(1)}, now, budget),
        budget.maxRungsPerRun);
    // An id five hours old falls under the catch-up allowance, but that can only lower the normal
    // per-run limit, never raise it.
    EXPECT_EQ(
        HarvestPlanner::rungAllowance(HarvestPlanner::Incremental{idHoursAgo(5)}, now, budget),
        std::min(budget.catchUpMaxRungs, budget.maxRungsPerRun));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
