#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Run/HarvestRunReceipt.h"
#include "QuarryCore/Run/JobPhase.h"
#include "QuarryCore/Run/RunActivityEvent.h"
#include "QuarryCore/Run/RunReceipts.h"
#include "QuarryCore/Run/RunResult.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(JobPhase, LivenessByPosition) {
    struct Row {
        JobPhase phase;
        std::string_view raw;
        bool live, running;
    };
    const std::vector<Row> rows{{JobPhase::queued, "queued", true, false},
                                {JobPhase::contacting, "contacting", true, true},
                                {JobPhase::searching, "searching", true, true},
                                {JobPhase::ranking, "ranking", true, true},
                                {JobPhase::done, "done", false, false},
                                {JobPhase::doneWithWarnings, "doneWithWarnings", false, false},
                                {JobPhase::failed, "failed", false, false},
                                {JobPhase::cancelled, "cancelled", false, false},
                                {JobPhase::superseded, "superseded", false, false}};
    auto cases = allCases<JobPhase>();
    ASSERT_EQ(cases.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(cases[i], rows[i].phase);
        EXPECT_EQ(rawValue(rows[i].phase), rows[i].raw);
        EXPECT_EQ(isLive(rows[i].phase), rows[i].live) << rows[i].raw;
        EXPECT_EQ(isRunning(rows[i].phase), rows[i].running) << rows[i].raw;
    }
    EXPECT_THROW(CoreJSON::decode<JobPhase>(R"("done_with_warnings")"), json::DecodeError);
    EXPECT_THROW(CoreJSON::decode<JobPhase>("3"), json::DecodeError);
    EXPECT_EQ(CoreJSON::decode<JobPhase>(R"("doneWithWarnings")"), JobPhase::doneWithWarnings);
}

TEST(RunActivityEvent, OptionalLegFieldsAndRequiredDetail) {
    RunActivityEvent e{.seq = 3,
                       .at = Timestamp::fromSeconds(0),
                       .kind = ActivityKind::legStarted,
                       .detail = "Searching X"};
    EXPECT_EQ(testing::topLevelKeys(e), (std::vector<std::string>{"at", "detail", "kind", "seq"}));
    EXPECT_EQ(e.id(), 3);
    auto v = CoreJSON::toValue(e);
    v.as_object()["legKind"] = nullptr;
    EXPECT_EQ(CoreJSON::fromValue<RunActivityEvent>(v), e);
    v.as_object().erase("detail");
    EXPECT_THROW(CoreJSON::fromValue<RunActivityEvent>(v), json::DecodeError);
    EXPECT_THROW(CoreJSON::decode<EventProgress>(R"({"completed": 1})"), json::DecodeError);
}

TEST(RunResult, TaggedSearchForm) {
    RunResult empty;
    auto v = CoreJSON::toValue(empty);
    EXPECT_EQ(v.at("type").as_string(), "search");
    EXPECT_TRUE(v.at("search").as_array().empty());
    EXPECT_EQ(v.as_object().size(), 2u);
    auto posts = CoreJSON::decode<RunResult>(
        R"({"type": "search", "search": [{"handle": "@a", "likes": 3}], "extra": 1})");
    ASSERT_EQ(posts.search.size(), 1u);
    EXPECT_EQ(posts.search[0].handle, "a");
    EXPECT_EQ(posts.search[0].likes, "3");
    for (const char* text :
         {R"({"type": "monitor", "search": []})", R"({"search": []})", R"({"type": "search"})",
          R"({"type": "search", "search": {}})", R"({"type": 1, "search": []})"}) {
        EXPECT_THROW(CoreJSON::decode<RunResult>(text), json::DecodeError) << text;
    }
}

TEST(RunReceipts, EveryKeyRequired) {
    RunReceipts r{0, 1, 1, 0, 0, false, {}, {{"partialFailure", "true"}}};
    auto base = CoreJSON::toValue(r);
    for (const auto& kv : base.as_object()) {
        auto v = base;
        v.as_object().erase(kv.key());
        EXPECT_THROW(CoreJSON::fromValue<RunReceipts>(v), json::DecodeError) << kv.key();
    }
}

TEST(HarvestRunReceipt, EveryKeyRequired) {
    HarvestRunReceipt r{false, 1, 0, 0, 1, 1, 0, 10, 0, 1, "solo", true, false};
    auto base = CoreJSON::toValue(r);
    ASSERT_EQ(base.as_object().size(), 13u);
    for (const auto& kv : base.as_object()) {
        auto v = base;
        v.as_object().erase(kv.key());
        EXPECT_THROW(CoreJSON::fromValue<HarvestRunReceipt>(v), json::DecodeError) << kv.key();
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
