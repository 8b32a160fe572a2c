/*
 * Checks the JSON forms of the relevance judging types and of a caught post. The judging tests
 * cover the request with its batch index, the decision for one post and the result of a failed
 * run. The caught post is tested by changing or removing one member of a shared document.
 * Throughout, required members must be present and exact, empty lists are written out, and absent
 * optional members leave no key.
 */
#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Monitor/RelevanceJudgeRequest.h"
#include "QuarryCore/Post/CaughtPost.h"
#include "QuarryCore/Post/RelevanceJudgeResult.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Keys = std::vector<std::string>;

// Designated initializers must follow the order in which the members are declared, so a reordered
// Monitor needs a reordered list here.
Monitor sampleMonitor() {
    return {.id = "m",
            .name = "M",
            .find = "f",
            .filters = {.tweetType = TweetType::all},
            .schedule = {MonitorScheduleKind::manual, "UTC"},
            .notify = false,
            .live = true,
            .revision = 1};
}

TEST(RelevanceJudgeRequest, MakeClampsNegativeIndexButDecodingKeepsIt) {
    // make raises -3 to 0 and leaves 2 alone.
    EXPECT_EQ(RelevanceJudgeRequest::make(sampleMonitor(), {}, -3, false).batchIndex, 0);
    EXPECT_EQ(RelevanceJudgeRequest::make(sampleMonitor(), {}, 2, false).batchIndex, 2);
    auto v = CoreJSON::toValue(RelevanceJudgeRequest{sampleMonitor(), {}, 0, true});
    // The index is changed in the JSON so that it reaches the decoder without passing through
    // make. Decoded requests may thus carry a negative index.
    v.as_object()["batchIndex"] = -3;
    EXPECT_EQ(CoreJSON::decode<RelevanceJudgeRequest>(CoreJSON::write(v)).batchIndex, -3);
}

TEST(RelevanceDecision, IdentityIsPostIdAndJudgmentIsStrict) {
    RelevanceDecision a{"7", RelevanceJudgment::strong}, b{"7", RelevanceJudgment::noise};
    // The id comes from the post alone, so two verdicts on one post share it, but equality also
    // looks at the judgment.
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    EXPECT_EQ(testing::topLevelKeys(a), (Keys{"judgment", "postId"}));
    EXPECT_THROW(CoreJSON::decode<RelevanceDecision>(R"({"postId": "7", "judgment": "Strong"})"),
                 json::DecodeError);
    std::vector<std::string_view> judgments, strengths;
    for (auto j : allCases<RelevanceJudgment>()) judgments.push_back(rawValue(j));
    for (auto s : allCases<MatchStrength>()) strengths.push_back(rawValue(s));
    EXPECT_EQ(judgments, (std::vector<std::string_view>{"strong", "weak", "noise"}));
    // A match strength has no "noise", unlike a judgment. The caught post test below depends on
    // this difference.
    EXPECT_EQ(strengths, (std::vector<std::string_view>{"strong", "weak"}));
}

TEST(RelevanceJudgeResult, FailureWritesEmptyDecisionsAndNoAbsentKeys) {
    RelevanceJudgeResult r{false, {}, std::nullopt, ErrorEnvelope::fromCatalog("X", "boom")};
    // The member set to nullopt leaves no key, while the empty decisions are still written.
    EXPECT_EQ(testing::topLevelKeys(r), (Keys{"decisions", "error", "success"}));
    EXPECT_NE(CoreJSON::encode(r).find("\"decisions\": []"), std::string::npos);
    // A health record with just these two members is refused, not filled up with zeros.
    EXPECT_THROW(CoreJSON::decode<RelevanceJudgeHealth>(R"({"parsed": 1, "verdictMissing": 0})"),
                 json::DecodeError);
}

const char* kCaught = R"({"id": "1", "post": {"postId": "1", "url": "", "handle": "a",
    "verified": false, "text": "t", "media": []}, "monitorIds": [], "matchedTerms": [],
    "relevance": "strong", "firstCaughtAt": "2025-03-01T09:30:00Z",
    "lastCaughtAt": "2025-03-01T09:30:00Z", "seen": false, "starred": false, "hidden": false})";

// A null pointer removes the member. To set a JSON null, pass the text "null" instead.
std::string caughtWith(const std::string& key, const char* value) {
    auto v = json::parse(kCaught);
    if (value)
        v.as_object()[key] = json::parse(value);
    else
        v.as_object().erase(key);
    return CoreJSON::write(v);
}

TEST(CaughtPost, StrictMarksAndRelevance) {
    // False marks and empty lists get no default on reading, which is why the encoder has to write
    // them, as checked below.
    for (const char* key : {"seen", "starred", "hidden", "monitorIds", "matchedTerms"})
        EXPECT_THROW(CoreJSON::decode<CaughtPost>(caughtWith(key, nullptr)), json::DecodeError)
            << key;
    // "noise" is a valid judgment but not a strength, so a post judged as noise can't be read as
    // caught.
    EXPECT_THROW(CoreJSON::decode<CaughtPost>(caughtWith("relevance", R"("noise")")),
                 json::DecodeError);
    auto c = CoreJSON::decode<CaughtPost>(kCaught);
    auto text = CoreJSON::encode(c);
    for (const char* written : {"\"hidden\": false", "\"monitorIds\": []", "\"matchedTerms\": []"})
        EXPECT_NE(text.find(written), std::string::npos) << written;
    EXPECT_EQ(text.find("matchReason"), std::string::npos);
    // An empty reason is still a present one and must be written, unlike the absent reason just
    // above.
    c.matchReason = "";
    EXPECT_NE(CoreJSON::encode(c).find("\"matchReason\": \"\""), std::string::npos);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
