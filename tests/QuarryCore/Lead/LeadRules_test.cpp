/*
 * Checks small value rules that need no storage: handle clean-up in the factory functions,
 * trimming of generated voice texts, the notice about a recent reply, the limits of the inbox
 * policy, and paging by offset. Most tests walk a table of inputs and expected results, chosen on
 * both sides of each limit. Where time matters, the current time is an argument, so the results
 * are repeatable.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/Contact/ReplyGuardrail.h"
#include "QuarryCore/Lead/LeadAccount.h"
#include "QuarryCore/Lead/LeadInboxPolicy.h"
#include "QuarryCore/Lead/OffsetCursor.h"
#include "QuarryCore/Voice/UserIdentity.h"
#include "QuarryCore/Voice/VoiceBootstrapGeneration.h"
#include "QuarryCore/Voice/VoiceBootstrapRequest.h"
#include "QuarryCore/Voice/VoiceProfile.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

const Timestamp t0 = Timestamp::fromSeconds(1740821400);

// ---- constructors that normalise handles ----------------------------------------------------

TEST(HandleFactories, LeadAccountOnlyRemovesAtSigns) {
    // Each at sign is removed, including one in the middle, but case and surrounding blanks are
    // kept: "ac@me" becomes "acme" and "  Acme Co " stays as it is.
    struct Case {
        std::string given, stored;
    } cases[] = {
        {"@Acme", "Acme"}, {"ac@me", "acme"}, {"@@a@b@", "ab"}, {"  Acme Co ", "  Acme Co "},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto account = LeadAccount::make("id", c.given, {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
        EXPECT_EQ(account.handle, c.stored) << c.given;
        EXPECT_EQ(account.id, "id");
    }
    auto made = LeadAccount::make("acme", "@acme", {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
    LeadAccount decodedForm = made;
    // Assigning the field directly bypasses make, so the at sign stays. Equality compares the
    // stored handles and does not clean them first, hence the two accounts differ.
    decodedForm.handle = "@acme";
    EXPECT_NE(made, decodedForm);
}

TEST(HandleFactories, IdentityProfileAndBootstrapRemoveAtSignsAndLowerCase) {
    // Unlike the account factory, these three also lower-case the handle. The mapping covers
    // letters outside ASCII and may lengthen the text: the dotted capital İ becomes an i followed
    // by a combining dot.
    struct Case {
        std::string given, stored;
    } cases[] = {
        {"@@Some@Handle", "somehandle"},
        {" @Founder", " founder"}, // no trimming
        {"@SomeOne", "someone"},
        {"ÉCOLE", "école"},       // Unicode default mapping
        {"İSTANBUL", "i̇stanbul"}, // root locale: dotted capital I keeps its dot as a mark
        {"@", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(UserIdentity::make(c.given, std::nullopt, false).handle, c.stored);
        EXPECT_EQ(VoiceProfile::make("v", "o", {}, c.given, t0, 1, VoiceSource::bootstrapped)
                      .builtFromHandle,
                  c.stored);
        EXPECT_EQ(VoiceBootstrapRequest::make(c.given, std::nullopt, "grok-build", false).handle,
                  c.stored);
    }
    // Apart from the handle the factory changes nothing: outer blanks, an empty style anchor and
    // version 0 are all kept.
    auto profile = VoiceProfile::make(" Voice ", " Offer", {"  a ", ""}, "@Founder", t0, 0,
                                      VoiceSource::learned);
    EXPECT_EQ(profile.voice, " Voice ");
    EXPECT_EQ(profile.offer, " Offer");
    EXPECT_EQ(profile.styleAnchors, (std::vector<std::string>{"  a ", ""}));
    EXPECT_EQ(profile.version, 0);
    auto identity = UserIdentity::make("X", "Display", true);
    EXPECT_EQ(identity.displayName, "Display");
    EXPECT_TRUE(identity.verified);
}

TEST(VoiceBootstrapGenerationCleaning, TrimsTextsAndDropsEmptyAnchors) {
    // The no-break space U+00A0 counts as a blank when trimming. Anchors are trimmed before the
    // empty ones are dropped, so " \n " disappears as well.
    VoiceBootstrapGeneration raw{
        "\n  Plain and brief.\t", " \u00A0A CRM.\n", {"  one ", "", " \n ", "two\n"}};
    auto cleaned = raw.cleaned();
    EXPECT_EQ(cleaned.voice, "Plain and brief.");
    EXPECT_EQ(cleaned.offer, "A CRM.");
    EXPECT_EQ(cleaned.styleAnchors, (std::vector<std::string>{"one", "two"}));
    // A voice of blanks becomes empty without an error. The extra parentheses keep the commas of
    // the braced list from being read as separate macro arguments.
    EXPECT_TRUE((VoiceBootstrapGeneration{"   ", "o", {}}.cleaned().voice.empty()));
}

// ---- the reply guardrail --------------------------------------------------------------------

TEST(ReplyGuardrailRules, AgeTextDropsFractions) {
    // Units are divided downwards: 3599 seconds are 59 whole minutes and 5400 seconds, one and a
    // half hours, read as 1h. Anything under a minute, negative values included, reads as moments.
    struct Case {
        std::int64_t seconds;
        std::string text;
    } cases[] = {{0, "moments"}, {30, "moments"}, {59, "moments"}, {60, "1m"},
                 {3599, "59m"},  {3600, "1h"},    {5400, "1h"},    {86399, "23h"},
                 {86400, "1d"},  {172800, "2d"},  {-5, "moments"}};
    for (const auto& c : cases) EXPECT_EQ(ReplyGuardrail::ageText(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(ReplyGuardrail::messageFor(5400), "You replied to this account 1h ago.");
    EXPECT_EQ(ReplyGuardrail::messageFor(10), "You replied to this account moments ago.");
}

TEST(ReplyGuardrailRules, WindowIsInclusiveAndNeverInTheFuture) {
    const double window = 24 * 3600.0;
    using std::chrono::microseconds;
    using std::chrono::seconds;
    // A reply exactly 24 hours old still gives a notice, and one microsecond older does not. A
    // reply even one microsecond in the future gives none either.
    struct Case {
        Timestamp last;
        bool present;
        std::int64_t secondsAgo;
    } cases[] = {
        {t0, true, 0},
        {t0 - seconds(86400), true, 86400},
        {t0 - seconds(86400) - microseconds(1), false, 0},
        {t0 + microseconds(1), false, 0},
        {t0 - seconds(90) - microseconds(999999), true, 90},
    };
    for (const auto& c : cases) {
        auto g = ReplyGuardrail::within("acme", c.last, t0, window);
        ASSERT_EQ(g.has_value(), c.present) << c.last.microsecondsSince1970();
        // The remaining checks read the notice, which is empty in the cases where none is
        // expected.
        if (!g) continue;
        EXPECT_EQ(g->secondsAgo, c.secondsAgo);
        EXPECT_EQ(g->accountId, "acme");
        EXPECT_EQ(g->lastRepliedAt, c.last);
        EXPECT_EQ(g->message, ReplyGuardrail::messageFor(c.secondsAgo));
    }
    // A window of zero does not switch the rule off entirely: a reply at this very instant still
    // lies within it.
    EXPECT_FALSE(ReplyGuardrail::within("a", t0 - seconds(1), t0, 0).has_value());
    EXPECT_TRUE(ReplyGuardrail::within("a", t0, t0, 0).has_value());
}

// ---- the inbox policy -----------------------------------------------------------------------

TEST(LeadInboxPolicyRules, ClampsNegativesAndConvertsToSeconds) {
    // Negative values become 0 on their own, each without affecting the other.
    auto clamped = LeadInboxPolicy::make(-5, -1);
    EXPECT_EQ(clamped, (LeadInboxPolicy{0, 0}));
    EXPECT_EQ(clamped.freshWindowSeconds(), 0);
    EXPECT_EQ(clamped.guardrailWindowSeconds(), 0);
    EXPECT_EQ(LeadInboxPolicy::make(0, 0), (LeadInboxPolicy{0, 0}));
    EXPECT_EQ(LeadInboxPolicy::make(30, 48), (LeadInboxPolicy{30, 48}));
    EXPECT_EQ(LeadInboxPolicy::defaultPolicy, (LeadInboxPolicy{7, 24}));
    // The first number is in days and the second in hours: 7 × 86400 = 604800 and 24 × 3600 =
    // 86400.
    EXPECT_EQ(LeadInboxPolicy::defaultPolicy.freshWindowSeconds(), 604800.0);
    EXPECT_EQ(LeadInboxPolicy::defaultPolicy.guardrailWindowSeconds(), 86400.0);
    EXPECT_EQ(LeadInboxPolicy::current, LeadInboxPolicy::defaultPolicy);
}

// ---- offset paging --------------------------------------------------------------------------

TEST(OffsetCursorRules, AnythingButAWholeNonNegativeNumberStartsAtZero) {
    // Blanks around the number and one leading plus are allowed. Trailing letters, a fraction or a
    // second sign spoil the whole cursor instead of giving the digits read so far, so "12abc" is 0
    // and not 12. The largest int64 is accepted; a number beyond it falls back to 0 rather than
    // being capped.
    struct Case {
        std::optional<std::string> cursor;
        std::int64_t offset;
    } cases[] = {
        {std::nullopt, 0},
        {"", 0},
        {"   ", 0},
        {"50", 50},
        {" 50\n", 50},
        {"+7", 7},
        {"-5", 0},
        {"-0", 0},
        {"abc", 0},
        {"12abc", 0},
        {"1.5", 0},
        {"+-3", 0},
        {"--3", 0},
        {"+", 0},
        {"0x10", 0},
        {"99999999999999999999", 0},
        {"9223372036854775807", 9223372036854775807},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OffsetCursor::offset(c.cursor), c.offset) << c.cursor.value_or("<absent>");
}

TEST(OffsetCursorRules, NextCursorIsOffsetPlusRowsWhileRowsRemain) {
    // The start is capped at the total and the count at the rows left, with a negative limit taken
    // as 0. From 120 rows, offset 100 and limit 50 give 20 rows and no next cursor, as 100 + 20
    // reaches the total. Offset 70 ends exactly there and also gives none. A limit of 0 moves
    // nothing forward, so offset 10 returns "10" again.
    struct Case {
        std::size_t total;
        std::int64_t offset, limit;
        std::size_t begin, count;
        std::optional<std::string> next;
    } cases[] = {
        {120, 0, 50, 0, 50, "50"},  {120, 50, 50, 50, 50, "100"}, {120, 100, 50, 100, 20, {}},
        {120, 150, 50, 120, 0, {}}, {120, 120, 50, 120, 0, {}},   {120, 70, 50, 70, 50, {}},
        {120, 10, 0, 10, 0, "10"},  {120, 0, -3, 0, 0, "0"},      {0, 0, 50, 0, 0, {}},
        {0, 0, 0, 0, 0, {}},        {5, 4, 1, 4, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + "/" + std::to_string(c.offset) + "/" +
                     std::to_string(c.limit));
        auto page = OffsetCursor::page(c.total, c.offset, c.limit);
        EXPECT_EQ(page.begin, c.begin);
        EXPECT_EQ(page.count, c.count);
        EXPECT_EQ(page.nextCursor, c.next);
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
