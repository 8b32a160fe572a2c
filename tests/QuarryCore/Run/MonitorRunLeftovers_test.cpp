#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Run/MonitorRunLeftovers.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

MonitorRun finishedRun() {
    return CoreJSON::decode<MonitorRun>(
        R"({"id":"r1","monitorId":"m1","startedAt":"2026-03-01T09:30:00Z",)"
        R"("finishedAt":"2026-03-01T09:31:00Z","status":"partial","effectiveQuery":"q",)"
        R"("postsReturned":60,"newPosts":2,"duplicatesSkipped":0,"errors":[]})");
}

ErrorEnvelope judgeError(std::string message) {
    return ErrorEnvelope::plain("RELEVANCE_JUDGE_FAILED", std::move(message), true);
}

TEST(MonitorRunLeftovers, SaysWhatARunLeftUnjudgedAndWhy) {
    struct Case {
        const char* label;
        std::optional<std::int64_t> unjudged;
        std::optional<std::int64_t> left;
        std::vector<ErrorEnvelope> errors;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"nothing left", std::nullopt, std::nullopt, {}, ""},
        {"zero counts say nothing", 0, 0, {judgeError("x")}, ""},
        {"unjudged with the reason",
         3,
         std::nullopt,
         {judgeError("The judge gave no verdict for 3 of 32 posts, even when asked again.")},
         ", 3 unjudged (The judge gave no verdict for 3 of 32 posts, even when asked again.)"},
        {"several reasons",
         40,
         std::nullopt,
         {judgeError("slow"), judgeError("slower")},
         ", 40 unjudged (slow and 1 more)"},
        {"left for the next run", std::nullopt, 20, {}, ", 20 left for the next run"},
        {"both", 1, 20, {judgeError("slow")}, ", 1 unjudged (slow), 20 left for the next run"},
    };
    for (const Case& c : cases) {
        MonitorRun run = finishedRun();
        run.postsUnjudged = c.unjudged;
        run.postsLeftForNextRun = c.left;
        run.errors = c.errors;
        EXPECT_EQ(MonitorRunLeftovers::text(run), c.text) << c.label;
    }
}

TEST(MonitorRunLeftovers, ARecordWithoutTheCountsKeepsItsStoredForm) {
    // A record stored by an older build reads without them and is written back as it was.
    MonitorRun run = finishedRun();
    EXPECT_EQ(run.postsUnjudged, std::nullopt);
    EXPECT_EQ(run.postsLeftForNextRun, std::nullopt);
    const std::string written = CoreJSON::string(run);
    EXPECT_EQ(written.find("postsUnjudged"), std::string::npos);
    EXPECT_EQ(written.find("postsLeftForNextRun"), std::string::npos);
    run.postsUnjudged = 3;
    run.postsLeftForNextRun = 20;
    EXPECT_EQ(CoreJSON::decode<MonitorRun>(CoreJSON::string(run)), run);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
