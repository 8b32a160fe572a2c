/*
 * Fixes the JSON contracts between the monitor feed and its callers: which keys are required,
 * which are left out when unset, and which enum spellings are accepted. Most tests build a value,
 * encode it and inspect its keys, or damage valid JSON and expect a decode error. The rest cover
 * rules that the JSON alone does not show, such as how a page cursor is passed on, what identifies
 * a feed item and how notice ids are rounded.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Error/NotFound.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Monitor/MonitorFeedRequest.h"
#include "QuarryCore/Monitor/MonitorFeedResult.h"
#include "QuarryCore/Monitor/MonitorGetSummaryListResult.h"
#include "QuarryCore/Monitor/MonitorMarkSeenResult.h"
#include "QuarryCore/Monitor/MonitorNotificationDecision.h"
#include "QuarryCore/Monitor/MonitorPostBulkResult.h"
#include "QuarryCore/Monitor/MonitorPostMutationResult.h"
#include "QuarryCore/Monitor/MonitorUnseenCountsResult.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Keys = std::vector<std::string>;

// Smallest valid request: it has the six required keys and leaves out the optional limit. Tests
// damage copies of it, so it has to stay valid itself.
const char* kRequest = R"({"match": "strong", "sort": "newest", "unseenOnly": false,
    "includeHidden": false, "allPosts": false, "includeFullPosts": false})";

TEST(MonitorFeedRequest, EveryFlagRequiredAndEnumsExact) {
    auto base = json::parse(kRequest);
    EXPECT_NO_THROW(CoreJSON::fromValue<MonitorFeedRequest>(base));
    // Removes one key at a time from a new copy, so the error can only come from that key.
    for (const char* key :
         {"match", "sort", "unseenOnly", "includeHidden", "allPosts", "includeFullPosts"}) {
        auto v = base;
        v.as_object().erase(key);
        EXPECT_THROW(CoreJSON::fromValue<MonitorFeedRequest>(v), json::DecodeError) << key;
    }
    // Strong with a capital is refused like an unknown word, so enum values are matched by exact
    // letter case.
    for (auto [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"match", "weak"}, {"match", "Strong"}, {"sort", "oldest"}}) {
        auto v = base;
        v.as_object()[key] = value;
        EXPECT_THROW(CoreJSON::fromValue<MonitorFeedRequest>(v), json::DecodeError) << value;
    }
    auto r = CoreJSON::fromValue<MonitorFeedRequest>(base);
    // An unset limit is left out of the output, while a limit of 0 is a real value and must be
    // written. The search text includes the space that the encoder puts after a colon.
    EXPECT_EQ(CoreJSON::encode(r).find("limit"), std::string::npos);
    r.limit = 0;
    EXPECT_NE(CoreJSON::encode(r).find("\"limit\": 0"), std::string::npos);
}

// Compares whole lists, so adding, renaming or reordering an enum case fails here.
TEST(MonitorFeedEnums, ListCasesInOrder) {
    std::vector<std::string_view> sorts, matches;
    for (auto s : allCases<MonitorFeedSort>()) sorts.push_back(rawValue(s));
    for (auto m : allCases<MonitorFeedMatch>()) matches.push_back(rawValue(m));
    EXPECT_EQ(sorts,
              (std::vector<std::string_view>{"newest", "views", "reposts", "likes", "replies"}));
    EXPECT_EQ(matches, (std::vector<std::string_view>{"strong", "all"}));
}

// The make function fills nextCursor from the page when the caller gives none. A given cursor
// wins, and a page without a cursor leaves it empty.
TEST(MonitorFeedResult, MakeTakesPageCursorOnlyWhenNoneGiven) {
    FeedPageEnvelope page{1, 3, 1, true, "page-cursor"};
    FeedPageEnvelope lastPage{1, 1, 1, false};
    EXPECT_EQ(MonitorFeedResult::make({.page = page, .unseenCount = 0}).nextCursor, "page-cursor");
    EXPECT_EQ(
        MonitorFeedResult::make({.page = page, .unseenCount = 0, .nextCursor = "given"}).nextCursor,
        "given");
    EXPECT_EQ(MonitorFeedResult::make({.page = lastPage, .unseenCount = 0}).nextCursor,
              std::nullopt);
    // Building the struct directly skips that step, and decoding does not make up for it: the
    // cursor stays empty although the page has one.
    auto decoded = CoreJSON::decode<MonitorFeedResult>(
        CoreJSON::encode(MonitorFeedResult{.page = page, .unseenCount = 0}));
    EXPECT_EQ(decoded.nextCursor, std::nullopt);
}

// The cards key is written even when there are none, but posts and unseenByMonitor appear only
// once set.
TEST(MonitorFeedResult, FullPostsAndUnseenMapWrittenOnlyWhenPresent) {
    MonitorFeedResult r{.page = {0, 0, 20, false}, .unseenCount = 0};
    EXPECT_EQ(testing::topLevelKeys(r), (Keys{"cards", "page", "unseenCount"}));
    // A list that is set but empty differs from an unset one: its key is written with an empty
    // array.
    r.posts = std::vector<MonitorFeedItem>{};
    r.unseenByMonitor = std::map<std::string, std::int64_t>{{"m-1", 0}, {"m-2", 4}};
    auto v = CoreJSON::toValue(r);
    EXPECT_TRUE(v.at("posts").as_array().empty());
    EXPECT_EQ(v.at("unseenByMonitor").at("m-2").as_int64(), 4);
}

// The id comes from the caught post alone. Items that differ in their second member share an id
// but compare unequal, so an id match does not mean equal content.
TEST(MonitorFeedItem, IdentityIsTheCaughtPostsId) {
    CaughtPost post{.id = "p-1", .post = {.handle = "a"}, .relevance = MatchStrength::strong};
    MonitorFeedItem a{post, {std::nullopt, 1}}, b{post, {std::nullopt, 2}};
    EXPECT_EQ(a.id(), "p-1");
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    EXPECT_EQ(a, (MonitorFeedItem{post, {std::nullopt, 1}}));
}

// An empty list is written as an empty array under its key, and reading it back gives an equal
// value.
TEST(MonitorGetSummaryListResult, EmptyListKeepsItsKey) {
    MonitorGetSummaryListResult empty;
    EXPECT_EQ(testing::topLevelKeys(empty), (Keys{"monitors"}));
    EXPECT_EQ(CoreJSON::decode<MonitorGetSummaryListResult>(CoreJSON::encode(empty)), empty);
}

// An empty mutation result is valid as an empty object, whereas the bulk and mark-seen results
// need their posts key.
TEST(MonitorPostResults, ShapesOfMutationBulkAndUnseenResults) {
    EXPECT_EQ(CoreJSON::encode(MonitorPostMutationResult{}), "{}");
    EXPECT_EQ(CoreJSON::decode<MonitorPostMutationResult>("{}"), MonitorPostMutationResult{});

    auto notFound = NotFound::post("p-2");
    CaughtPost post{.id = "p-1", .post = {.handle = "a"}, .relevance = MatchStrength::weak};
    // Both types produce the same JSON for the same data, yet the static_assert keeps them
    // distinct, so one cannot simply become an alias of the other.
    MonitorPostBulkResult bulk{{{post, {std::nullopt, 1}}}, notFound};
    MonitorMarkSeenResult seen{{{post, {std::nullopt, 1}}}, notFound};
    EXPECT_EQ(CoreJSON::encode(bulk), CoreJSON::encode(seen));
    static_assert(!std::is_same_v<MonitorPostBulkResult, MonitorMarkSeenResult>);
    EXPECT_EQ(CoreJSON::decode<MonitorPostBulkResult>(CoreJSON::encode(bulk)), bulk);
    // No posts must still be written as an empty array, because the decoder refuses an object
    // without that key.
    EXPECT_NE(CoreJSON::encode(MonitorMarkSeenResult{}).find("\"posts\": []"), std::string::npos);
    EXPECT_THROW(CoreJSON::decode<MonitorMarkSeenResult>("{}"), json::DecodeError);

    // An empty count map also keeps its key. When reading, byMonitor has to be an object, so an
    // empty array is not taken for an empty map.
    MonitorUnseenCountsResult none{0, {}};
    EXPECT_EQ(testing::topLevelKeys(none), (Keys{"all", "byMonitor"}));
    EXPECT_THROW(CoreJSON::decode<MonitorUnseenCountsResult>(R"({"all": 0})"), json::DecodeError);
    EXPECT_THROW(CoreJSON::decode<MonitorUnseenCountsResult>(R"({"all": 0, "byMonitor": []})"),
                 json::DecodeError);
}

// Uses the same rounding as the failure notices: 90.5 seconds becomes 91, 90.499999 becomes 90,
// and -90.5 becomes -91.
TEST(MonitorNotification, IdRoundsDecisionTimeHalfAwayFromZero) {
    struct Row {
        std::int64_t microseconds;
        const char* id;
    };
    for (Row row : {Row{90400000, "monitor-notification:m-1:90"},
                    Row{90500000, "monitor-notification:m-1:91"},
                    Row{90499999, "monitor-notification:m-1:90"},
                    Row{-90500000, "monitor-notification:m-1:-91"},
                    Row{-90400000, "monitor-notification:m-1:-90"}}) {
        auto decidedAt = Timestamp::fromMicroseconds(row.microseconds);
        EXPECT_EQ(MonitorNotification::noticeId("m-1", decidedAt), row.id);
    }
    // A colon in the monitor id is kept unescaped, so code that splits such an id must count on
    // the last colon, not the second, to find the seconds.
    EXPECT_EQ(MonitorNotification::noticeId("a:b", Timestamp::fromSeconds(1)),
              "monitor-notification:a:b:1");
}

// The postIds key is written even when the list is empty, while suppression and notification
// appear only when they hold a value.
TEST(MonitorNotificationDecision, OptionalPartsAndStrictSuppression) {
    MonitorNotificationDecision quiet{false, "m-1", {}, MonitorNotificationSuppression::noNewPosts};
    auto v = CoreJSON::toValue(quiet);
    EXPECT_EQ(v.at("suppression").as_string(), "no_new_posts");
    EXPECT_TRUE(v.at("postIds").as_array().empty());
    EXPECT_EQ(testing::topLevelKeys(quiet),
              (Keys{"monitorId", "postIds", "shouldNotify", "suppression"}));
    MonitorNotificationDecision loud{
        true,
        "m-1",
        {"1"},
        std::nullopt,
        MonitorNotification{"monitor-notification:m-1:90", "m-1", "M", 1, false, Timestamp{}}};
    EXPECT_EQ(testing::topLevelKeys(loud),
              (Keys{"monitorId", "notification", "postIds", "shouldNotify"}));

    auto text = CoreJSON::encode(quiet);
    // The count 12 is the length of no_new_posts, so the replacement swaps the whole value and
    // leaves its quotes in place. The JSON stays well formed, and the error must come from the
    // unknown suppression.
    auto paused = text.replace(text.find("no_new_posts"), 12, "paused");
    EXPECT_THROW(CoreJSON::decode<MonitorNotificationDecision>(paused), json::DecodeError);
    auto noNotice = CoreJSON::toValue(loud);
    // The notification as a whole is optional, but once present it must be complete: losing the
    // manual flag fails the entire decision.
    noNotice.at("notification").as_object().erase("manual");
    EXPECT_THROW(CoreJSON::fromValue<MonitorNotificationDecision>(noNotice), json::DecodeError);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
