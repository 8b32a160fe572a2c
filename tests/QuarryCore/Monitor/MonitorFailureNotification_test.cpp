/*
 * Covers the notices for failed monitor runs, the JSON form of the decision whether to send one,
 * and equality of ask requests. Notices come from two factories, one for a single monitor and one
 * for all monitors, and both build their id from the creation time in rounded seconds. The
 * decision tests then check that JSON input is read strictly, so malformed data raises an error
 * instead of turning into a default.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Grok/GrokAskRequest.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Monitor/MonitorFailureNotificationDecision.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// The error message and the quota flag together choose the wording. A missing message is replaced
// by a general sentence, and the quota title and flag need both a message and the caller's quota
// hint.
TEST(MonitorFailureNotification, MonitorNoticeTexts) {
    struct Case {
        std::optional<std::string> message;
        bool quotaLike;
        std::string title;
        std::string body;
        bool quotaBlocked;
    };
    const Case cases[] = {
        {"timeout", false, "Quarry monitor run failed", "Leads did not finish: timeout", false},
        {"Grok credits or usage limit reached.", true, "Quarry paused \u2014 Grok credits",
         "Leads could not run: Grok credits or usage limit reached.", true},
        {std::nullopt, false, "Quarry monitor run failed",
         "Leads did not finish: Monitor run failed.", false},
        // With no error at all there is nothing that can read as a quota failure.
        {std::nullopt, true, "Quarry monitor run failed",
         "Leads did not finish: Monitor run failed.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto n = MonitorFailureNotification::monitorNotice("m1", "Leads", c.message, c.quotaLike,
                                                           Timestamp::fromSeconds(100));
        // The id joins a fixed prefix, the monitor id and the creation second, so the monitor's
        // display name plays no part in it.
        EXPECT_EQ(n.id, "monitor-failure:m1:100");
        EXPECT_EQ(n.monitorId, "m1");
        EXPECT_EQ(n.monitorName, "Leads");
        EXPECT_EQ(n.title, c.title);
        EXPECT_EQ(n.body, c.body);
        EXPECT_EQ(n.quotaBlocked, c.quotaBlocked);
        EXPECT_EQ(n.createdAt, Timestamp::fromSeconds(100));
    }
}

TEST(MonitorFailureNotification, IdSecondsRoundHalfAwayFromZero) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {12500000, 13}, {12400000, 12}, {12499999, 12}, {0, 0}, {-12500000, -13}, {-12400000, -12}};
    for (auto [us, seconds] : cases)
        EXPECT_EQ(MonitorFailureNotification::idSeconds(Timestamp::fromMicroseconds(us)), seconds)
            << us;
    // The factory must use the same rounding, so 12500 milliseconds ends the id in 13.
    auto n = MonitorFailureNotification::monitorNotice("m", "M", std::nullopt, false,
                                                       Timestamp::fromMilliseconds(12500));
    EXPECT_EQ(n.id, "monitor-failure:m:13");
}

// This notice concerns no single monitor, so the id carries the word fleet and the monitorId key
// is left out of the JSON entirely, not written as null.
TEST(MonitorFailureNotification, PausedMonitorsNotice) {
    auto n = MonitorFailureNotification::pausedMonitorsNotice(std::nullopt, false,
                                                              Timestamp::fromMilliseconds(12400));
    EXPECT_EQ(n.id, "monitor-failure:fleet:12");
    EXPECT_EQ(n.monitorName, "All monitors");
    EXPECT_EQ(n.title, "Quarry monitors paused");
    EXPECT_EQ(n.body, "Monitors paused until Grok is available.");
    EXPECT_EQ(quarry::testing::topLevelKeys(n),
              (std::vector<std::string>{"body", "createdAt", "id", "monitorName", "quotaBlocked",
                                        "title"}));

    // With a message and the quota hint set, the message becomes the whole body, without the
    // monitor name prefix that a single monitor's notice has. The title also differs from that
    // notice by its last word.
    auto q = MonitorFailureNotification::pausedMonitorsNotice("Grok is out of credits.", true,
                                                              Timestamp::fromSeconds(5));
    EXPECT_EQ(q.title, "Quarry paused \u2014 Grok credits exhausted");
    EXPECT_EQ(q.body, "Grok is out of credits.");
    EXPECT_TRUE(q.quotaBlocked);
}

TEST(MonitorFailureNotification, EqualityAndIdentity) {
    auto a = MonitorFailureNotification::monitorNotice("m", "M", "x", false,
                                                       Timestamp::fromMilliseconds(1000));
    auto b = a;
    b.createdAt = Timestamp::fromMilliseconds(1200);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id, b.id);
}

TEST(MonitorFailureNotificationDecision, StrictReading) {
    using D = MonitorFailureNotificationDecision;
    auto paused = CoreJSON::decode<D>(R"({"shouldNotify":false,"suppression":"grok_paused"})");
    EXPECT_EQ(paused.suppression, MonitorNotificationSuppression::grokPaused);
    EXPECT_EQ(quarry::testing::topLevelKeys(paused),
              (std::vector<std::string>{"shouldNotify", "suppression"}));
    // A null notification reads the same as an absent one, and the suppression may be missing as
    // well.
    EXPECT_EQ(CoreJSON::decode<D>(R"({"shouldNotify":false,"notification":null})"),
              (D{false, std::nullopt, std::nullopt}));

    // The rows cover an unknown suppression, one in the wrong letter case, and a missing or null
    // shouldNotify. The last two entries are each two adjacent literals joined into one string.
    // They differ just in createdAt: absent in the first, and given with a one-digit fraction of a
    // second in the second, which the date reader does not accept.
    const char* bad[] = {
        R"({"shouldNotify":false,"suppression":"paused"})",
        R"({"shouldNotify":false,"suppression":"Grok_Paused"})",
        R"({"suppression":"grok_paused"})",
        R"({"shouldNotify":null})",
        R"({"shouldNotify":true,"notification":{"id":"x","monitorName":"M","title":"t",)"
        R"("body":"b","quotaBlocked":false}})",
        R"({"shouldNotify":true,"notification":{"id":"x","monitorName":"M","title":"t",)"
        R"("body":"b","quotaBlocked":false,"createdAt":"2026-01-01T00:00:00.5Z"}})",
    };
    for (const char* text : bad) EXPECT_THROW(CoreJSON::decode<D>(text), json::DecodeError) << text;
}

// The copy differs in its call kind alone, so this fails if that field is left out of the
// comparison. The prompt of two spaces also shows that blank text is stored untrimmed.
TEST(GrokAskRequest, EqualityCoversCallKind) {
    GrokAskRequest a{"  ",         std::nullopt, "default", "grok-build",
                     std::nullopt, false,        true,      false,
                     std::nullopt, std::nullopt, true,      GrokCallKind::search};
    GrokAskRequest b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.prompt, "  ");
    b.callKind = GrokCallKind::other;
    EXPECT_NE(a, b);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
