/*
 * Tests the inbox rules for age, freshness, matching, text search and order, and then the CSV text
 * exported from the same rows. The helpers build a row and a filter that lets everything through,
 * and each test changes the few fields it is about. All times are set relative to one fixed
 * instant that is passed in as the current time, so no result depends on the clock. Order is
 * checked through the lead ids alone.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/Lead/LeadExportCSV.h"
#include "QuarryCore/Lead/LeadInboxRules.h"

// A namespace of its own: its helper names repeat those of the folder's other test files.
namespace quarry::leadinboxtests {
namespace {
namespace QUARRY_UNIT {

using std::chrono::microseconds;
using std::chrono::seconds;

const Timestamp now = Timestamp::fromSeconds(1740821400); // 2025-03-01T09:30:00Z

// The id serves as the post id too, and the lead's accountId matches the account. Counts such as
// views and likes stay unset, which the sorting test relies on. The star time is also used for the
// created and updated times.
LeadInboxRow row(std::string id, std::optional<Timestamp> postedAt, Timestamp starredAt = now) {
    LeadInboxRow r{};
    r.lead.id = id;
    r.lead.postId = id;
    r.lead.accountId = "acme";
    r.lead.sourcePost = TweetData{.postId = id,
                                  .url = "",
                                  .handle = "acme",
                                  .verified = false,
                                  .text = "Need a CRM",
                                  .postedAt = postedAt};
    r.lead.starredAt = starredAt;
    r.lead.createdAt = starredAt;
    r.lead.updatedAt = starredAt;
    r.account = LeadAccount{.id = "acme", .handle = "acme"};
    return r;
}

LeadInboxFilter filter() {
    return LeadInboxFilter{.state = LeadInboxState::all,
                           .reply = LeadReplyFilter::all,
                           .age = LeadAgeWindow::any,
                           .sort = LeadInboxSort::newestPost,
                           .limit = 50};
}

// Passes no lead tag and no account tag, so only the fields of the filter can reject the row.
bool passes(const LeadInboxRow& r, const LeadInboxFilter& f, bool ignoreState = false) {
    return LeadInboxRules::matches(r, f, ignoreState, now, std::nullopt, std::nullopt);
}

std::vector<std::string> ids(const std::vector<LeadInboxRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.lead.id);
    return out;
}

TEST(LeadInboxWindows, AgeBoundariesAreInclusiveAndFuturePostsPass) {
    struct Case {
        LeadAgeWindow window;
        Timestamp posted;
        bool passes;
    } cases[] = {
        {LeadAgeWindow::last7d, now - seconds(604800), true},
        {LeadAgeWindow::last7d, now - seconds(604801), false},
        {LeadAgeWindow::last7d, now - seconds(604800) - microseconds(1), false},
        {LeadAgeWindow::last24h, now - seconds(86400), true},
        {LeadAgeWindow::last24h, now - seconds(86401), false},
        {LeadAgeWindow::last30d, now - seconds(2592000), true},
        {LeadAgeWindow::last30d, now - seconds(2592001), false},
        {LeadAgeWindow::last24h, now + seconds(3600), true},
        {LeadAgeWindow::any, Timestamp::fromSeconds(0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.window)) + " " + c.posted.rfc3339().value_or(""));
        EXPECT_EQ(LeadInboxRules::withinAge(c.window, c.posted, now), c.passes);
        auto f = filter();
        f.age = c.window;
        // The same limits must hold through the full match, not just in the age function alone.
        EXPECT_EQ(passes(row("1", c.posted), f), c.passes);
    }
    // The qualified name is needed because the using declaration above makes a bare seconds mean
    // the chrono type.
    EXPECT_EQ(quarry::seconds(LeadAgeWindow::last24h), 86400.0);
    // The any window has no length at all, rather than a very large or zero one.
    EXPECT_FALSE(quarry::seconds(LeadAgeWindow::any).has_value());
}

TEST(LeadInboxWindows, FreshnessUsesThePolicyWindowInclusively) {
    const auto policy = LeadInboxPolicy::defaultPolicy;
    EXPECT_TRUE(LeadInboxRules::isFresh(now - seconds(604800), now, policy));
    EXPECT_FALSE(LeadInboxRules::isFresh(now - seconds(604801), now, policy));
    EXPECT_TRUE(LeadInboxRules::isFresh(now + seconds(10), now, policy));
    // A window of zero still accepts the present instant, since the limit is inclusive; one
    // microsecond earlier is already too old.
    EXPECT_TRUE(LeadInboxRules::isFresh(now, now, LeadInboxPolicy{0, 0}));
    EXPECT_FALSE(LeadInboxRules::isFresh(now - microseconds(1), now, LeadInboxPolicy{0, 0}));
}

TEST(LeadInboxWindows, APostWithoutTimeIsJudgedByItsStarTime) {
    // Starred one second more than seven days ago and without a post time, so the star time alone
    // decides: outside the seven-day window, inside the thirty-day one.
    auto r = row("1", std::nullopt, now - seconds(604801));
    EXPECT_EQ(LeadInboxRules::postTime(r.lead), now - seconds(604801));
    auto f = filter();
    f.age = LeadAgeWindow::last7d;
    EXPECT_FALSE(passes(r, f));
    f.age = LeadAgeWindow::last30d;
    EXPECT_TRUE(passes(r, f));
}

TEST(LeadInboxMatching, EachSetFieldNarrowsTheList) {
    auto r = row("1", now - seconds(100));
    r.lead.monitorIds = {"m1"};
    r.lead.tags = {"hot-lead"};
    r.account.tags = {"vip"};
    r.reply.postReplied = true;

    auto f = filter();
    EXPECT_TRUE(passes(r, f));
    f.state = LeadInboxState::archived;
    EXPECT_FALSE(passes(r, f));
    // With ignoreState set, the state check is skipped although the filter still asks for archived
    // leads.
    EXPECT_TRUE(passes(r, f, /*ignoreState=*/true));

    f = filter();
    f.reply = LeadReplyFilter::unreplied;
    EXPECT_FALSE(passes(r, f));
    f.reply = LeadReplyFilter::replied;
    EXPECT_TRUE(passes(r, f));

    f = filter();
    // The monitor id is trimmed before it is compared, and one made only of blanks counts as not
    // set instead of matching nothing.
    f.sourceMonitorId = " m1\n";
    EXPECT_TRUE(passes(r, f));
    f.sourceMonitorId = "m2";
    EXPECT_FALSE(passes(r, f));
    f.sourceMonitorId = "   ";
    EXPECT_TRUE(passes(r, f));

    f = filter();
    EXPECT_TRUE(LeadInboxRules::matches(r, f, false, now, "hot-lead", "vip"));
    EXPECT_FALSE(LeadInboxRules::matches(r, f, false, now, "cold", std::nullopt));
    // hot-lead is a tag of the lead, not of the account. Passing it in the account position must
    // fail, which shows that the two tag lists are not mixed.
    EXPECT_FALSE(LeadInboxRules::matches(r, f, false, now, std::nullopt, "hot-lead"));

    f = filter();
    // Both bounds are inclusive, so a range that begins and ends at the exact post time still
    // contains the post.
    f.postedAfter = now - seconds(100);
    f.postedBefore = now - seconds(100);
    EXPECT_TRUE(passes(r, f));
    f.postedAfter = now - seconds(99);
    EXPECT_FALSE(passes(r, f));
    f.postedAfter.reset();
    f.postedBefore = now - seconds(101);
    EXPECT_FALSE(passes(r, f));
}

TEST(LeadInboxMatching, TextSearchLowerCasesAndSpansOneJoiningBlank) {
    // The post keeps the handle acme while the account gets AcmeHQ, so a hit can be traced to one
    // or the other.
    auto r = row("1", now);
    r.lead.sourcePost.displayName = "ÉCOLE Labs";
    r.lead.sourcePost.text = "Switching CRMs";
    r.account.handle = "AcmeHQ";
    struct Case {
        std::optional<std::string> query;
        bool passes;
    } cases[] = {
        {"acmehq", true},        {"  ÉCOLE  ", true},  {"école labs acmehq", true},
        {"labs  acmehq", false}, {"crms", true},       {"hubspot", false},
        {"   ", true},           {std::nullopt, true}, {"acme école", true},
    };
    for (const auto& c : cases) {
        auto f = filter();
        f.query = c.query;
        EXPECT_EQ(passes(r, f), c.passes) << c.query.value_or("<absent>");
    }
    auto f = filter();
    f.query = " \n ";
    // A query of blanks gives no search text, which is different from a search for an empty
    // string.
    EXPECT_FALSE(LeadInboxRules::searchText(f).has_value());
    f.query = " Acme ";
    EXPECT_EQ(LeadInboxRules::searchText(f), "acme");
}

TEST(LeadInboxOrdering, SortsWithTheLeadIdAsLastTieBreak) {
    auto a = row("a", now - seconds(10));
    auto b = row("b", now - seconds(10));
    // Newer as a post but starred long before the others, so sorting by post time and by star time
    // gives different places to c.
    auto c = row("c", now - seconds(5), now - seconds(100));
    auto d = row("d", std::nullopt, now - seconds(1)); // post time is the star time
    a.lead.sourcePost.views = 7;
    b.lead.sourcePost.views = 7;
    c.lead.sourcePost.views = 0;
    // The reverse of id order, so a tie between a and b is settled correctly only by comparing
    // ids.
    std::vector<LeadInboxRow> rows{d, c, b, a};
    struct Case {
        LeadInboxSort sort;
        std::vector<std::string> order;
    } cases[] = {
        {LeadInboxSort::newestPost, {"d", "c", "a", "b"}},
        {LeadInboxSort::oldestPost, {"a", "b", "c", "d"}},
        {LeadInboxSort::newestStarred, {"a", "b", "d", "c"}},
        {LeadInboxSort::views, {"a", "b", "c", "d"}}, // absent views rank below 0
        {LeadInboxSort::likes, {"d", "c", "a", "b"}}, // all absent: newest post first
    };
    for (const auto& k : cases)
        EXPECT_EQ(ids(LeadInboxRules::ordered(rows, k.sort, false)), k.order) << rawValue(k.sort);
}

TEST(LeadInboxOrdering, ATextSearchListsActiveRowsBeforeArchivedOnes) {
    auto older = row("1", now - seconds(50));
    auto archivedNew = row("2", now - seconds(10));
    archivedNew.lead.archivedAt = now;
    auto newer = row("3", now - seconds(20));
    std::vector<LeadInboxRow> rows{archivedNew, older, newer};
    // With a text search the archived row 2 goes last although its post is the newest. Within the
    // active rows the chosen sort still applies, so 3 at 20 seconds comes before 1 at 50.
    EXPECT_EQ(ids(LeadInboxRules::ordered(rows, LeadInboxSort::newestPost, true)),
              (std::vector<std::string>{"3", "1", "2"}));
    EXPECT_EQ(ids(LeadInboxRules::ordered(rows, LeadInboxSort::newestPost, false)),
              (std::vector<std::string>{"2", "3", "1"}));
}

// ---- the export text ------------------------------------------------------------------------

TEST(LeadExportCSVFields, QuotesWhatNeedsItDefusesFormulasAndDropsControlBytes) {
    // Control bytes go first, then a leading =, +, -, @, tab or carriage return gets an
    // apostrophe, and quoting comes last. The order matters: in "\0=1+2" the equals sign is at the
    // front only after the zero byte is dropped. The sign inside a=b is left alone. Texts with a
    // zero byte are built with a length, as a plain literal would end there.
    struct Case {
        std::string text, field;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"=HYPERLINK(\"http://evil\")", "\"'=HYPERLINK(\"\"http://evil\"\")\""},
        {"+1 555", "'+1 555"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"a=b", "a=b"},
        {"=1,2", "\"'=1,2\""},
        {"\t=1+2", "'\t=1+2"},
        {"\r=1+2", "\"'\r=1+2\""},
        {"a\tb", "a\tb"},
        {std::string("nul\0here", 8), "nulhere"},
        {std::string("\0=1+2", 5), "'=1+2"},
        {"bell\x07 esc\x1b del\x7f", "bell esc del"},
    };
    for (const auto& c : cases) EXPECT_EQ(LeadExportCSV::field(c.text), c.field) << c.text;
}

TEST(LeadExportCSVFields, TimestampsCarryMilliseconds) {
    EXPECT_EQ(LeadExportCSV::timestamp(Timestamp::fromMilliseconds(1738314307123)),
              "2025-01-31T09:05:07.123Z");
    EXPECT_EQ(LeadExportCSV::timestamp(Timestamp::fromSeconds(1738314307)),
              "2025-01-31T09:05:07.000Z");
    // Microseconds are cut off, not rounded: rounding .999999 would move the time on to the next
    // second.
    EXPECT_EQ(LeadExportCSV::timestamp(Timestamp::fromMicroseconds(1738314307999999)),
              "2025-01-31T09:05:07.999Z");
}

TEST(LeadExportCSVRender, WritesTheHeaderThenOneLinePerRow) {
    const std::string header =
        "lead_id,state,handle,display_name,account_id,active_starred,archived_starred,"
        "post_replied,source_text,source_url,posted_at,starred_at,monitor_ids,tags,"
        "account_tags\n";
    // An empty list still produces the header, so the columns are always there.
    EXPECT_EQ(LeadExportCSV::render({}), header);

    // No post time, no display name on the post and a text that begins like a formula: this row
    // covers the empty column, the fallback to the account's name and the apostrophe.
    auto first = row("1900", std::nullopt, Timestamp::fromMilliseconds(1738314307123));
    first.lead.sourcePost.text = "=cmd|' /C calc'!A0";
    first.lead.sourcePost.url = "https://x.com/acme/status/1900";
    first.lead.monitorIds = {"m1", "m2"};
    first.lead.tags = {"hot-lead", "b2b"};
    first.account.displayName = "Acme, Inc.";
    first.account.tags = {"vip"};
    first.activeStarredCount = 1;
    first.reply.postReplied = true;

    auto second =
        row("1901", Timestamp::fromSeconds(1738314000), Timestamp::fromSeconds(1738314307));
    // The archive time is what makes the state column read archived; the archived count is a
    // separate field, set below.
    second.lead.archivedAt = Timestamp::fromSeconds(1738314400);
    // Set on the post as well as on the account, to show that the name on the post wins.
    second.lead.sourcePost.displayName = "Post Name";
    second.lead.sourcePost.text = "Line one\nsaid \"hi\"";
    second.account.displayName = "Account Name";
    second.archivedStarredCount = 1;

    // Monitor ids and tags are joined by semicolons, so several of them need no quotes. The comma
    // in Acme, Inc. does need them, and the line break in the second text stays inside its quotes,
    // so that record covers two lines of output.
    EXPECT_EQ(LeadExportCSV::render({first, second}),
              header +
                  "1900,active,acme,\"Acme, Inc.\",acme,1,0,true,'=cmd|' /C calc'!A0,"
                  "https://x.com/acme/status/1900,,2025-01-31T09:05:07.123Z,m1;m2,hot-lead;b2b,"
                  "vip\n"
                  "1901,archived,acme,Post Name,acme,0,1,false,\"Line one\nsaid \"\"hi\"\"\",,"
                  "2025-01-31T09:00:00.000Z,2025-01-31T09:05:07.000Z,,,\n");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::leadinboxtests
