/*
 * Checks the text form behind the monitor editor: how a saved or new monitor becomes a draft, how
 * its text fields are parsed, and how a draft becomes a create or update request. An update
 * involves three states: the monitor as stored now, the draft as first opened, and the draft as
 * edited. The difference between the two drafts decides what is sent, while the stored monitor
 * supplies the untouched filters and the expected revision.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Quarry/Monitors/MonitorEditorDraft.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// A monitor as another process may have left it: a fixed time, zone and learnt cadence.
Monitor storedMonitor() {
    Monitor m{};
    m.id = "designers";
    m.name = "Designers";
    m.find = "founders hiring designers";
    // In order: language, tweet type, minimum likes, reposts, replies and views, then the excluded
    // words. The unset ones must open as empty text, and the negative minimum must survive the
    // trip through text.
    m.filters = MonitorFilters{std::nullopt,     TweetType::withReplies, 1000,      std::nullopt,
                               std::int64_t{-3}, std::nullopt,           {"a", "b"}};
    m.operators = "designer -job";
    m.schedule =
        MonitorSchedule{MonitorScheduleKind::daily, "Asia/Tokyo", 9, 30, false, 3600, 7200};
    m.notify = false;
    m.live = true;
    m.createdAt = m.updatedAt = Timestamp::fromSeconds(1'700'000'000);
    m.revision = 7;
    return m;
}

// Blank and malformed text both give no value, so a caller cannot tell them apart. One past either
// end of the 64-bit range would not fit: 9223372036854775808 gives nothing instead of wrapping or
// stopping at the maximum.
TEST(MonitorEditorDraft, MinimumsReadOnlyWholeSignedNumbers) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases{
        {"25", 25},
        {"  25 \n", 25},
        {"+5", 5},
        {"-5", -5},
        {"0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1,000", std::nullopt},
        {"2k", std::nullopt},
        {"2.5", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"++5", std::nullopt},
        {"--5", std::nullopt},
        {"+ 5", std::nullopt},
        {"5 5", std::nullopt},
        {"0x10", std::nullopt},
        {"١٢", std::nullopt}, // digits of another script
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(MonitorEditorDraft::minimumValue(text), value) << '"' << text << '"';
}

// Only the ends of a piece are trimmed, no-break spaces included, so "two words" stays one entry.
// Pieces that differ only in case are both kept.
TEST(MonitorEditorDraft, ExcludeWordsAreTrimmedNonEmptyPiecesInOrder) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {" a , ,b,,  c ", {"a", "b", "c"}},
        {"", {}},
        {",,,", {}},
        {"Remote, remote", {"Remote", "remote"}},
        {"one\u00a0,\ttwo\n", {"one", "two"}},
        {"two words", {"two words"}},
    };
    for (const auto& [text, words] : cases)
        EXPECT_EQ(MonitorEditorDraft::excludeWordList(text), words) << '"' << text << '"';
}

TEST(MonitorEditorDraft, OpensASavedMonitorAsText) {
    const auto draft = MonitorEditorDraft::from(storedMonitor());
    EXPECT_EQ(draft.name, "Designers");
    EXPECT_EQ(draft.operators, "designer -job");
    EXPECT_EQ(draft.language, ""); // not "en": the monitor has none
    EXPECT_EQ(draft.tweetType, TweetType::withReplies);
    EXPECT_EQ(draft.minLikes, "1000");
    EXPECT_EQ(draft.minReposts, "");
    EXPECT_EQ(draft.minReplies, "-3");
    EXPECT_EQ(draft.excludeWords, "a, b");
    EXPECT_EQ(draft.schedule, MonitorScheduleKind::daily);
    EXPECT_FALSE(draft.notify);
    // Nothing stored: the defaults the backend reads them as.
    EXPECT_EQ(draft.emailDelivery, MonitorEmailDelivery::digest);
    EXPECT_EQ(draft.breadth, MonitorDraftBreadth::balanced);

    // Drafts compare by value on their raw text, so opening the same monitor twice gives equal
    // drafts, while a single added space makes them differ.
    EXPECT_EQ(draft, MonitorEditorDraft::from(storedMonitor()));
    auto edited = draft;
    edited.find += " ";
    EXPECT_NE(edited, draft);
}

TEST(MonitorEditorDraft, RefinementsAndOperators) {
    const auto fresh = MonitorEditorDraft::newMonitor();
    EXPECT_EQ(fresh.language, "en");
    EXPECT_TRUE(fresh.hasRefinements());
    EXPECT_FALSE(fresh.hasOperators());

    // The preset language alone counts as a refinement, so it is blanked first; otherwise each
    // case below would pass whatever its own field did.
    auto blank = fresh;
    blank.language = " \n";
    EXPECT_FALSE(blank.hasRefinements());
    // What counts is the raw text, not what it parses to: "x" is no number and "," holds no words,
    // yet both are refinements. The type all counts because a new draft starts at original.
    const std::vector<std::pair<const char*, void (*)(MonitorEditorDraft&)>> refinements{
        {"tweet type", [](MonitorEditorDraft& d) { d.tweetType = TweetType::all; }},
        {"likes", [](MonitorEditorDraft& d) { d.minLikes = "x"; }},
        {"reposts", [](MonitorEditorDraft& d) { d.minReposts = "1"; }},
        {"replies", [](MonitorEditorDraft& d) { d.minReplies = "1"; }},
        {"views", [](MonitorEditorDraft& d) { d.minViews = "1"; }},
        {"exclude", [](MonitorEditorDraft& d) { d.excludeWords = ","; }},
    };
    for (const auto& [name, set] : refinements) {
        auto d = blank;
        set(d);
        EXPECT_TRUE(d.hasRefinements()) << name;
    }

    blank.operators = "   ";
    EXPECT_FALSE(blank.hasOperators());
    EXPECT_FALSE(blank.operatorsValue());
    blank.operators = " from:a ";
    EXPECT_EQ(blank.operatorsValue(), "from:a");
}

TEST(MonitorEditorDraft, ACreateRequestCarriesTheParsedForm) {
    auto d = MonitorEditorDraft::newMonitor();
    d.name = "  Designers ";
    d.find = "\nfounders hiring designers ";
    d.operators = "  ";
    d.language = " en ";
    // The comma makes this unreadable as a number, so the request goes out with no likes minimum
    // instead of failing; " +40 " below is read as 40.
    d.minLikes = "1,000";
    d.minViews = " +40 ";
    d.excludeWords = "job, ,intern";
    d.schedule = MonitorScheduleKind::everySixHours;
    d.live = false;
    d.breadth = MonitorDraftBreadth::tight;
    const auto r = d.createRequest("Europe/Berlin");
    EXPECT_FALSE(r.id);
    EXPECT_FALSE(r.templateId);
    EXPECT_EQ(r.name, "Designers");
    EXPECT_EQ(r.find, "founders hiring designers");
    EXPECT_EQ(r.filters, (MonitorFilters{"en",
                                         TweetType::original,
                                         std::nullopt,
                                         std::nullopt,
                                         std::nullopt,
                                         40,
                                         {"job", "intern"}}));
    EXPECT_FALSE(r.operators);
    // The draft holds only the kind of schedule; the zone comes from the argument, and the time of
    // day stays unset.
    EXPECT_EQ(r.schedule,
              (MonitorSchedule{MonitorScheduleKind::everySixHours, "Europe/Berlin", std::nullopt,
                               std::nullopt, true, std::nullopt, std::nullopt}));
    EXPECT_TRUE(r.notify);
    EXPECT_EQ(r.emailDelivery, MonitorEmailDelivery::digest);
    EXPECT_EQ(r.breadth, MonitorDraftBreadth::tight);
    EXPECT_FALSE(r.clientMutationId);
}

TEST(MonitorEditorDraft, AnUpdateSendsOnlyWhatTheUserChanged) {
    const Monitor opened = storedMonitor();
    const auto original = MonitorEditorDraft::from(opened);

    // Untouched, or touched in ways that save the same values: nothing to write.
    EXPECT_FALSE(original.updateRequest(opened, original, "UTC"));
    // Changes are judged on parsed values, not on text: "+1000" still means 1000 and "a,b," still
    // means a and b, so these edits give no request at all.
    auto same = original;
    same.name += "  ";
    same.minLikes = "+1000";
    same.excludeWords = "a,b,";
    EXPECT_FALSE(same.updateRequest(opened, original, "UTC"));

    // A rename alone.
    auto renamed = original;
    renamed.name = " Hiring designers ";
    auto r = renamed.updateRequest(opened, original, "UTC");
    ASSERT_TRUE(r);
    // Comparing the whole request proves that no other field is set, not just that the name is
    // right.
    MonitorUpdateRequest expected{};
    expected.id = "designers";
    expected.name = "Hiring designers";
    expected.expectedRevision = 7;
    EXPECT_EQ(*r, expected);

    // A filter changed while another process changed others: the stored ones stay.
    Monitor stored = opened;
    // The stored monitor has moved on since the draft was opened. The draft still says 1000 likes,
    // but as that text was not edited the stored 50 must win; only the reposts minimum comes from
    // the draft.
    stored.revision = 8;
    stored.filters.language = "de";
    stored.filters.minLikes = 50;
    auto likes = original;
    likes.minReposts = "4";
    r = likes.updateRequest(stored, original, "UTC");
    ASSERT_TRUE(r);
    EXPECT_EQ(
        r->filters,
        (MonitorFilters{
            "de", TweetType::withReplies, 50, 4, std::int64_t{-3}, std::nullopt, {"a", "b"}}));
    EXPECT_FALSE(r->name);
    // The kind is unchanged, so no schedule is sent; one built from the kind and "UTC" would lose
    // the stored Tokyo zone and 9:30 time.
    EXPECT_FALSE(r->schedule);
    // The revision is that of the monitor passed in, not the 7 it had when the draft was opened.
    EXPECT_EQ(r->expectedRevision, 8);

    // The schedule goes only with a new kind; blanking the operators clears them.
    auto rescheduled = original;
    rescheduled.schedule = MonitorScheduleKind::hourly;
    rescheduled.operators = " ";
    rescheduled.live = false;
    rescheduled.notify = true;
    rescheduled.emailDelivery = MonitorEmailDelivery::off;
    rescheduled.breadth = MonitorDraftBreadth::broad;
    r = rescheduled.updateRequest(opened, original, "America/Lima");
    ASSERT_TRUE(r);
    // A new kind takes the zone given to this call, so the stored Asia/Tokyo is replaced.
    EXPECT_EQ(r->schedule,
              MonitorEditorDraft::scheduleFor(MonitorScheduleKind::hourly, "America/Lima"));
    // Unset operators mean no change, as in the rename above, so clearing them needs a flag of its
    // own.
    EXPECT_TRUE(r->clearOperators);
    EXPECT_FALSE(r->operators);
    EXPECT_EQ(r->live, false);
    EXPECT_EQ(r->notify, true);
    EXPECT_EQ(r->emailDelivery, MonitorEmailDelivery::off);
    EXPECT_EQ(r->breadth, MonitorDraftBreadth::broad);
    // Filters are sent as one whole value, and only when at least one of them was edited.
    EXPECT_FALSE(r->filters);

    auto requery = original;
    requery.operators = " designer ";
    r = requery.updateRequest(opened, original, "UTC");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->operators, "designer");
    EXPECT_FALSE(r->clearOperators);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
