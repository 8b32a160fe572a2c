// Every monitor, post and run record survives the shared JSON form: a minimal sample (required
// fields only) and a full one (every optional field set) per record.
#include <functional>

#include <gtest/gtest.h>

#include "QuarryCore/Digest/LeadDigestRequest.h"
#include "QuarryCore/Digest/LeadDigestResult.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorFeedRequest.h"
#include "QuarryCore/Monitor/MonitorFeedResult.h"
#include "QuarryCore/Monitor/MonitorGetSummaryListResult.h"
#include "QuarryCore/Monitor/MonitorMarkSeenResult.h"
#include "QuarryCore/Monitor/MonitorNotificationDecision.h"
#include "QuarryCore/Monitor/MonitorPostBulkResult.h"
#include "QuarryCore/Monitor/MonitorPostMutationResult.h"
#include "QuarryCore/Monitor/MonitorUnseenCountsResult.h"
#include "QuarryCore/Monitor/RelevanceJudgeRequest.h"
#include "QuarryCore/Post/CaughtPost.h"
#include "QuarryCore/Post/RelevanceJudgeResult.h"
#include "QuarryCore/Post/TweetData.h"
#include "QuarryCore/Post/XSearchPayload.h"
#include "QuarryCore/Post/XSearchResult.h"
#include "QuarryCore/Run/HarvestRunReceipt.h"
#include "QuarryCore/Run/HarvestStatsReport.h"
#include "QuarryCore/Run/RunActivityEvent.h"
#include "QuarryCore/Run/RunReceipts.h"
#include "QuarryCore/Run/RunResult.h"
#include "QuarryCore/Workflow/FeedKeysetCursor.h"
#include "tests/support/RoundTrip.h"

// A namespace of its own: its helper names repeat those of the folder's other test files.
namespace quarry::monitorrecordtests {
namespace {
namespace QUARRY_UNIT {

// Counts from 2025-03-01T09:30:00Z in whole seconds. Finer fractions would be lost in the shared
// form and break equality after a round trip.
Timestamp at(std::int64_t seconds) {
    return Timestamp::fromSeconds(1740821400 + seconds);
}

// Hides the record type behind a plain callable, so records of unrelated types can sit in one
// vector and drive one parameterized test.
struct Case {
    // Becomes part of the test name, so it must be unique in the list and use only letters, digits
    // and underscores.
    std::string label;
    // Owns its sample and performs the checks when called; building the case checks nothing.
    std::function<void()> run;
};

// Adds the key check to the round trip. A round trip alone can miss a field that is dropped both
// on writing and on reading if its default equals the sample's value. The lambda captures by value
// because both parameters are gone by the time the test runs.
template <class T> Case full(std::string label, T sample) {
    return {label + "_full", [label, sample] {
                testing::expectRoundTrip(sample, label + " full");
                testing::expectWritesEveryKey(sample, label);
            }};
}

// Skips the key check that full() makes, since a sample with unset optional fields may leave keys
// out. The suffix keeps the name apart from the full case: "Monitor" yields Monitor_minimal and
// Monitor_full.
template <class T> Case minimal(std::string label, T sample) {
    return {label + "_minimal", [label, sample] { testing::expectRoundTrip(sample, label); }};
}

// ---- samples ------------------------------------------------------------------------------

MonitorSchedule minimalSchedule() {
    return {MonitorScheduleKind::daily, "Europe/Berlin"};
}
// The negative number and the false flag are set values, so code that treats them as missing would
// fail the comparison.
MonitorSchedule fullSchedule() {
    return {MonitorScheduleKind::everyThreeHours, "America/New_York", 30, -5, false, 3600, 7200};
}

MonitorFilters minimalFilters() {
    return {.tweetType = TweetType::all};
}
// Includes 0 and -1, which must stay distinct from unset numbers. The word list holds a slash,
// which JSON writers may or may not escape, and an empty string, which must remain as a third
// entry.
MonitorFilters fullFilters() {
    return {"en", TweetType::withReplies, 3, 0, -1, 1000, {"hiring", "a/b", ""}};
}

// The second id is explicitly nullopt, the open form of the slice; fullSlice() supplies it.
HarvestSlice minimalSlice() {
    return {"1890000000000000000", std::nullopt, at(0), 0};
}
// These ids have 19 digits, beyond the 2^53 up to which a double holds every integer exactly. Kept
// as strings, the final 999 survives; read as a JSON number, it could be rounded.
HarvestSlice fullSlice() {
    return {"1890000000000000000", "1890000000000000999", at(60), 2};
}

Monitor minimalMonitor() {
    return {.id = "monitor-a",
            .name = "A",
            .find = "founders hiring designers",
            .filters = minimalFilters(),
            .schedule = minimalSchedule(),
            .notify = false,
            .live = true,
            .createdAt = at(0),
            .updatedAt = at(10),
            .revision = 1};
}
// Declared early because fullMonitor() nests a full tweet, while the definition stands further
// down beside the other tweet samples.
TweetData fullTweet();

// Filled by position, so the order must track the Monitor declaration. The notify flag is true and
// live is false, the reverse of minimalMonitor(), so each flag is tried both ways. The query
// contains quotes that need escaping, and the slice list mixes one open and one complete entry.
Monitor fullMonitor() {
    return {"monitor-b",
            "B",
            "people asking for a CRM",
            fullFilters(),
            "\"need a crm\" -is:retweet",
            fullSchedule(),
            true,
            MonitorEmailDelivery::off,
            false,
            at(0),
            at(100),
            7,
            "1890000000000001234",
            at(90),
            std::vector<HarvestSlice>{minimalSlice(), fullSlice()},
            4,
            MonitorDraftBreadth::tight,
            std::vector<TweetData>{fullTweet()}};
}

TweetMedia minimalMedia() {
    return {"m1", TweetMediaKind::image, "https://pbs.example/m1.jpg"};
}
TweetMedia fullMedia() {
    return {"m2", TweetMediaKind::video, "https://video.example/m2.mp4",
            "https://pbs.example/m2.jpg", "a short clip"};
}

// The handle keeps its leading "@", which shows that the form stores the text as given and does
// not normalize it.
TweetData minimalTweet() {
    return {.postId = "1890000000000000001",
            .url = "",
            .handle = "@kept",
            .verified = false,
            .text = "hello"};
}
// The id is too long for a 64-bit integer, so it passes only if ids stay strings throughout. The
// bytes \xe2\x80\x94 are a UTF-8 dash, and the space after them matters: a hex escape takes in all
// hex digits that follow, so "D" directly behind it would become part of the escape. The counts
// run from 0 for replies to 4 for bookmarks, all different, so two exchanged fields show up.
TweetData fullTweet() {
    return {"18900000000000000012345",
            "https://x.com/ada/status/18900000000000000012345",
            "42",
            "ada",
            "Ada",
            1500,
            true,
            "Looking for a designer \xe2\x80\x94 DM me",
            at(-3600),
            0,
            1,
            2,
            3,
            4,
            {minimalMedia(), fullMedia()},
            "17",
            "16",
            "bob"};
}

// Sets requiresManual and retryable both to true, while minimalError() has both false.
ErrorEnvelope fullError() {
    return {"STORAGE_WRITE_FAILED", "disk full", "Free space", "quarryctl doctor", true, true,
            "errors/storage",       "trace-1"};
}
ErrorEnvelope minimalError() {
    return {.code = "X", .message = "m", .requiresManual = false, .retryable = false};
}

XPost minimalXPost() {
    return {.handle = "", .text = ""};
}
// Counts are display text here, so "1.2K" and "3,400" must come back letter for letter and not as
// numbers. The time is text too, which is why its .250 fraction is kept although Timestamp values
// in these samples hold whole seconds.
XPost fullXPost() {
    return {"42",
            "ada",
            "Ada",
            false,
            "text",
            "1.2K",
            "3,400",
            "12",
            "0",
            "2025-03-01T09:30:00.250Z",
            "https://x.com/ada/status/1",
            "17",
            "16",
            "bob"};
}

XSearchResult minimalSearchResult() {
    return {false, "q", "grok-build", {}};
}
// Pairs a complete post with a bare one, so fields from the first element must not leak into the
// second. An error sits beside the posts because the sample aims to fill the record, not to model
// a likely search.
XSearchResult fullSearchResult() {
    return {true,  "q",         "grok-build", {fullXPost(), minimalXPost()}, 40, "raw",
            "s-1", fullError(), "x-api"};
}

RelevanceDecision minimalDecision() {
    return {"1", RelevanceJudgment::noise};
}
RelevanceDecision fullDecision() {
    return {"2", RelevanceJudgment::weak, "fits", "need a CRM"};
}

RelevanceJudgeResult minimalJudgeResult() {
    return {false, {}};
}
// The third value is a string that itself contains JSON. It has to be escaped and returned as a
// string, not unfolded into an object.
RelevanceJudgeResult fullJudgeResult() {
    return {true,
            {minimalDecision(), fullDecision()},
            "{\"verdicts\": []}",
            minimalError(),
            RelevanceJudgeHealth{2, 1, 0}};
}

CaughtPost minimalCaught() {
    return {.id = "1890000000000000001",
            .post = minimalTweet(),
            .relevance = MatchStrength::weak,
            .firstCaughtAt = at(0),
            .lastCaughtAt = at(0),
            .seen = false,
            .starred = false,
            .hidden = false};
}
// The sourceQuote is set but empty, and must not be read back as absent. The last catch is one day
// after the first, and seen, starred and hidden are all true, the opposite of minimalCaught().
CaughtPost fullCaught() {
    return {"18900000000000000012345",
            fullTweet(),
            {"monitor-a", "monitor-b"},
            {"crm", "hiring"},
            MatchStrength::strong,
            "asks for a CRM",
            "",
            at(0),
            at(86400),
            true,
            true,
            true};
}

LeadDigestLead minimalDigestLead() {
    return {.postId = "1", .handle = "ada", .text = "t", .url = "", .caughtAt = at(0)};
}
// Derived through make() from fullCaught(), so a change to either one changes this sample and the
// digest that contains it.
LeadDigestLead fullDigestLead() {
    return LeadDigestLead::make(fullCaught());
}

LeadDigestResult minimalDigest() {
    return {true, at(0), std::nullopt, {}, 0};
}
// The closing 2 equals the number of leads in the single section; adjust it when leads are added.
// The earlier time lies one day before the first, where minimalDigest() has nullopt.
LeadDigestResult fullDigest() {
    return {true,
            at(0),
            at(-86400),
            {LeadDigestSection{"monitor-a",
                               "A",
                               MonitorEmailDelivery::instant,
                               {fullDigestLead(), minimalDigestLead()}}},
            2};
}

AgentCard minimalCard() {
    return {.postId = "1",
            .handle = "ada",
            .relevance = MatchStrength::strong,
            .url = "",
            .caughtAt = at(0),
            .unseen = true,
            .starred = false};
}
// The two bools are unseen and starred, set to false and true, which reverses minimalCard(). The
// engagement numbers all differ, so a mix-up between them is caught.
AgentCard fullCard() {
    return {"2",
            "ada",
            "Ada",
            "quote",
            "reason",
            MatchStrength::weak,
            "https://x.com/ada/status/2",
            at(-10),
            at(0),
            AgentCardEngagement{1, 2, 3, 4},
            false,
            true,
            "archived",
            {"monitor-a"}};
}

FeedPageEnvelope minimalPage() {
    return {0, 0, 20, false};
}
FeedPageEnvelope fullPage() {
    return {5, 12, 5, true, "cursor-text"};
}

// Used by the feed, mutation, bulk and mark-seen samples alike, so an edit here reaches them all.
MonitorFeedItem feedItem() {
    return {fullCaught(), RelationshipMemory{at(-60), 3}};
}

// Shows two kinds of nothing: the card list is present and empty, while the optional item list is
// absent.
MonitorFeedResult minimalFeed() {
    return {{}, std::nullopt, minimalPage(), 0};
}
// Naming the vector type makes the optional item list present. The map keeps a zero for monitor-a,
// which must survive as an entry, and its values add up to the 9 before it.
MonitorFeedResult fullFeed() {
    return {{minimalCard(), fullCard()},
            std::vector<MonitorFeedItem>{feedItem()},
            fullPage(),
            7,
            "cursor-text",
            9,
            std::map<std::string, std::int64_t>{{"monitor-a", 0}, {"monitor-b", 9}}};
}

// The id ends in 1740821400, the same second as at(0). If the base time in at() moves, this text
// has to move with it.
MonitorNotification notice() {
    return {"monitor-notification:monitor-a:1740821400", "monitor-a", "A", 3, false, at(0)};
}

RunActivityEvent minimalEvent() {
    return {.seq = 1, .at = at(0), .kind = ActivityKind::phaseChanged, .detail = "queued"};
}
// The progress pair is 12 and 10, so the first number exceeds the second. The round trip has to
// return it unchanged, without clamping.
RunActivityEvent fullEvent() {
    return {2,          at(5),      ActivityKind::legDone, "search", "feed:all",
            "12 posts", "from:ada", EventProgress{12, 10}};
}

// Nearly all values are integers in a row, so the compiler cannot notice a wrong order; check
// edits against the record's declaration.
HarvestRunReceipt receipt() {
    return {true, 2, 1, 1, 4, 3, 5, 30, 1, 2, "solo", false, true};
}

// The fractions fit the numbers around them: 0.25 is 1 / 4, and 2.25 is 9 / 4. They and 0.5 are
// exact in binary, so comparing after the trip through text needs no tolerance.
HarvestStatsReport statsReport() {
    return {at(0),
            at(-3600),
            4,
            1,
            0.25,
            9,
            12,
            40,
            50,
            {HarvestMonitorStats{"monitor-a", "A", 4, 1, 9, 2.25, 3, 30, "solo"}},
            {HarvestOverlapPair{"monitor-a", "monitor-b", 0.5}},
            1,
            0};
}

// The second map holds text only, so "true" must come back as a string and not as a bool.
RunReceipts runReceipts() {
    return {0,
            1,
            1,
            0,
            0,
            false,
            {{"search", 1.5}},
            {{"effortSummary", "1 call"}, {"partialFailure", "true"}}};
}

// Takes the label as it stands, with no suffix, and makes only the round-trip check, because the
// empty and the posts form of RunResult do not fill the whole record.
Case runResult(std::string label, RunResult sample) {
    return {label, [label, sample] { testing::expectRoundTrip(sample, label); }};
}

// A new record needs an entry here to be tested at all. Labels must remain distinct after
// suffixing: RunReceipts_empty_maps becomes RunReceipts_empty_maps_full, which does not collide
// with RunReceipts_full. The front() calls refer into a temporary report, which works because
// full() takes its sample by value and copies it before the temporary ends.
std::vector<Case> cases() {
    return {
        minimal("MonitorSchedule", minimalSchedule()),
        full("MonitorSchedule", fullSchedule()),
        minimal("MonitorFilters", minimalFilters()),
        full("MonitorFilters", fullFilters()),
        minimal("HarvestSlice", minimalSlice()),
        full("HarvestSlice", fullSlice()),
        minimal("Monitor", minimalMonitor()),
        full("Monitor", fullMonitor()),
        minimal("TweetMedia", minimalMedia()),
        full("TweetMedia", fullMedia()),
        minimal("TweetData", minimalTweet()),
        full("TweetData", fullTweet()),
        minimal("XPost", minimalXPost()),
        full("XPost", fullXPost()),
        minimal("XSearchPayload", XSearchPayload{}),
        full("XSearchPayload", XSearchPayload{{fullXPost(), minimalXPost()}, 40}),
        minimal("XSearchResult", minimalSearchResult()),
        full("XSearchResult", fullSearchResult()),
        minimal("RelevanceDecision", minimalDecision()),
        full("RelevanceDecision", fullDecision()),
        full("RelevanceJudgeRequest",
             RelevanceJudgeRequest{fullMonitor(), {minimalTweet(), fullTweet()}, -3, true}),
        full("RelevanceJudgeHealth", RelevanceJudgeHealth{3, 0, 1}),
        minimal("RelevanceJudgeResult", minimalJudgeResult()),
        full("RelevanceJudgeResult", fullJudgeResult()),
        minimal("CaughtPost", minimalCaught()),
        full("CaughtPost", fullCaught()),
        minimal("LeadDigestLead", minimalDigestLead()),
        full("LeadDigestLead", fullDigestLead()),
        full("LeadDigestSection",
             LeadDigestSection{"monitor-a", "A", MonitorEmailDelivery::off, {}}),
        minimal("LeadDigestRequest", LeadDigestRequest{}),
        full("LeadDigestRequest",
             LeadDigestRequest{at(0), 1.5, std::vector{MonitorEmailDelivery::off}, -1}),
        minimal("LeadDigestResult", minimalDigest()),
        full("LeadDigestResult", fullDigest()),
        minimal("MonitorFeedRequest", MonitorFeedRequest{.match = MonitorFeedMatch::all,
                                                         .sort = MonitorFeedSort::likes,
                                                         .unseenOnly = false,
                                                         .includeHidden = false,
                                                         .allPosts = false,
                                                         .includeFullPosts = false}),
        full("MonitorFeedRequest",
             MonitorFeedRequest{"monitor-a", MonitorFeedMatch::strong, MonitorFeedSort::replies,
                                true, true, 0, "cursor-text", true, true}),
        minimal("RelationshipMemory", RelationshipMemory{std::nullopt, 1}),
        full("RelationshipMemory", RelationshipMemory{at(0), 2}),
        full("MonitorFeedItem", feedItem()),
        minimal("MonitorFeedResult", minimalFeed()),
        full("MonitorFeedResult", fullFeed()),
        full("MonitorGetSummaryListResult", MonitorGetSummaryListResult{{AgentMonitorSummaryRow{
                                                "monitor-a", "A", true, "every_3_hours", 2, 5}}}),
        minimal("MonitorPostMutationResult", MonitorPostMutationResult{}),
        full("MonitorPostMutationResult", MonitorPostMutationResult{feedItem(), fullError()}),
        minimal("MonitorPostBulkResult", MonitorPostBulkResult{}),
        full("MonitorPostBulkResult", MonitorPostBulkResult{{feedItem()}, fullError()}),
        minimal("MonitorMarkSeenResult", MonitorMarkSeenResult{}),
        full("MonitorMarkSeenResult", MonitorMarkSeenResult{{feedItem()}, minimalError()}),
        minimal("MonitorUnseenCountsResult", MonitorUnseenCountsResult{0, {}}),
        full("MonitorUnseenCountsResult",
             MonitorUnseenCountsResult{3, {{"monitor-a", 0}, {"monitor-b", 3}}}),
        full("MonitorNotification", notice()),
        minimal("MonitorNotificationDecision", MonitorNotificationDecision{false, "monitor-a", {}}),
        full("MonitorNotificationDecision",
             MonitorNotificationDecision{true,
                                         "monitor-a",
                                         {"1", "2"},
                                         MonitorNotificationSuppression::runFailed,
                                         notice()}),
        minimal("AgentCardEngagement", AgentCardEngagement{}),
        full("AgentCardEngagement", AgentCardEngagement{0, 1, 2, 3}),
        minimal("AgentCard", minimalCard()),
        full("AgentCard", fullCard()),
        minimal("FeedPageEnvelope", minimalPage()),
        full("FeedPageEnvelope", fullPage()),
        full("FeedKeysetCursor",
             FeedKeysetCursor{"1890000000000000001", 5, "all:strong:newest:0:0"}),
        full("HarvestRunReceipt", receipt()),
        full("HarvestMonitorStats", statsReport().perMonitor.front()),
        full("HarvestOverlapPair", statsReport().operatorOverlap.front()),
        full("HarvestStatsReport", statsReport()),
        full("EventProgress", EventProgress{0, 10}),
        minimal("RunActivityEvent", minimalEvent()),
        full("RunActivityEvent", fullEvent()),
        full("RunReceipts", runReceipts()),
        full("RunReceipts_empty_maps", RunReceipts{1, 0, 1, 2, 2, true, {}, {}}),
        runResult("RunResult_empty", RunResult{}),
        runResult("RunResult_posts", RunResult{{fullXPost(), minimalXPost()}}),
    };
}

// Carries no state of its own; it ties the Case parameter to the test, so cases cannot influence
// each other through the fixture.
class MonitorRecordsRoundTrip : public ::testing::TestWithParam<Case> {};

// The checks live in the closure, so a failure is reported under the label of the case that ran.
TEST_P(MonitorRecordsRoundTrip, SurvivesSharedJSONForm) {
    GetParam().run();
}

// Names each test after its label instead of an index, for example
// Records/MonitorRecordsRoundTrip.SurvivesSharedJSONForm/Monitor_full. One record can then be
// picked with a filter, and names stay stable when entries are reordered.
INSTANTIATE_TEST_SUITE_P(Records, MonitorRecordsRoundTrip, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.label; });

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::monitorrecordtests
