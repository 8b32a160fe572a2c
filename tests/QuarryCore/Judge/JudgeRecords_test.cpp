/*
 * Checks the latency figures computed from a list of judge times, and the reading of a run's audit
 * record from JSON. The latency test compares whole results for small lists worked out by hand.
 * The audit test decodes one full record, filters its rows by judgment, sends the record through
 * encode and decode again, and then tries a minimal text and three broken ones.
 */
#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Judge/JudgeLatencyStats.h"
#include "QuarryCore/Run/RunAuditRecord.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(JudgeLatencyStats, PercentilesRoundHalfAwayFromZero) {
    struct Case {
        std::vector<std::int64_t> latencies;
        // The six numbers are, in order, the count, mean, median, 95th percentile, minimum and
        // maximum.
        JudgeLatencyStats expected;
    };
    // With positions 0.5 × (n − 1) in the sorted list, two values give 0.5, rounded up to 1, so
    // {10, 20} has the median 20; four give 1.5, rounded to 2, hence 30. The mean drops its
    // fraction: 25 / 2 becomes 12. An empty list yields zeros instead of a division by zero.
    const Case cases[] = {
        {{}, {0, 0, 0, 0, 0, 0}},
        {{7}, {1, 7, 7, 7, 7, 7}},
        {{20, 10}, {2, 15, 20, 20, 10, 20}},
        {{15, 10}, {2, 12, 15, 15, 10, 15}},
        {{40, 10, 30, 20}, {4, 25, 30, 40, 10, 40}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21},
         {21, 11, 11, 20, 1, 21}},
    };
    for (const auto& c : cases) EXPECT_EQ(JudgeLatencyStats::from(c.latencies), c.expected);
}

TEST(RunAuditRecord, ReadsTheAuditFileAndItsLabelledRows) {
    auto audit = CoreJSON::decode<RunAuditRecord>(R"({
        "runId": "r1", "monitorId": "m1", "query": "q", "mode": "incremental",
        "judgedAt": "2025-03-01T14:05:09Z", "sampled": 3, "quarantined": 1, "extra": [1],
        "harvest": {"hwmHeld": false, "clusterId": "solo", "laterKey": 1},
        "decisions": [
            {"postId": "1", "handle": "a", "text": "t1", "judgment": "strong", "reason": "",
             "sourceQuote": "", "postedAt": "", "likes": 0, "views": 0},
            {"postId": "2", "handle": "b", "text": "t2", "judgment": "Strong"},
            {"postId": "3", "handle": "c", "text": "t3", "judgment": "unknown", "reason": null},
            {"postId": "4", "handle": "d", "text": "t4", "judgment": "noise"},
            {"postId": "5", "handle": "e", "text": "t5", "judgment": "unverifiable"},
            {"postId": "6", "handle": "f", "text": "t6", "judgment": "weak", "likes": 3}
        ]})");
    EXPECT_EQ(audit.mode, "incremental");
    EXPECT_EQ(audit.sampled, 3);
    ASSERT_TRUE(audit.harvest);
    EXPECT_EQ(audit.harvest->at("clusterId"), "solo");
    std::vector<std::string> labelled;
    for (const auto& d : audit.labeledDecisions()) labelled.push_back(d.postId);
    // Only strong, weak and noise count as labels. "Strong" fails on its capital letter, and
    // unknown and unverifiable are left out, yet all these rows still decode.
    EXPECT_EQ(labelled, (std::vector<std::string>{"1", "4", "6"}));
    EXPECT_EQ(audit.decisions[5].likes, 3);
    // An explicit null reads like a missing reason.
    EXPECT_FALSE(audit.decisions[2].reason);
    EXPECT_EQ(CoreJSON::decode<RunAuditRecord>(CoreJSON::encode(audit)), audit);

    // The optional keys may be missing; the required ones may not.
    auto lean = CoreJSON::decode<RunAuditRecord>(
        R"({"runId":"r","monitorId":"m","query":"","decisions":[]})");
    // This tests presence, not value, so a sampled count of 0 would count as set.
    EXPECT_FALSE(lean.mode || lean.judgedAt || lean.sampled || lean.harvest);
    // In turn: no runId, a decision with nothing but its postId, and a number given as a string.
    for (const char* broken :
         {R"({"monitorId":"m","query":"","decisions":[]})",
          R"({"runId":"r","monitorId":"m","query":"","decisions":[{"postId":"1"}]})",
          R"({"runId":"r","monitorId":"m","query":"","decisions":[],"sampled":"3"})"})
        EXPECT_FALSE(CoreJSON::tryDecode<RunAuditRecord>(broken)) << broken;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
