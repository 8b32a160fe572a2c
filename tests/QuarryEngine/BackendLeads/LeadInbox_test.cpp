/*
 * Seeds a small lead store through the shared fixture and checks what LeadService answers for the
 * inbox: which rows a filter keeps, their order, their paging and counts, and the CSV export. The
 * time passed in as now is fixed, so age windows and post times give the same rows on every run.
 * Two tests also open a second LeadStore over the same folder, after the seeding, and require its
 * answers to equal those of the store that did the writing. Expected results are ordered id lists,
 * so a change to a seed's time, views or likes can shift several tables at once.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"

#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

// A namespace of its own: its helper names repeat those of the folder's other test files.
namespace quarry::backendleadinboxtests {
namespace {
namespace QUARRY_UNIT {

using namespace testing;

constexpr std::int64_t N = 100000000; // "now" of every inbox call
// Seconds, the same unit as N, so N - 3 * day lies exactly three days before now.
constexpr std::int64_t day = 86400;

// Five leads over two monitors: alice twice (one replied), bob with an account tag, carol's
// archived lead, dave's post without a posted time.
class LeadInboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order of the seeds does not matter to the expected lists, but their times do. Post
        // times put p1, p2, p3 and p4 from newest to oldest, while star times give p2, p1, p4, p3,
        // p5, so a sort that used the wrong one of the two would show.
        LeadStore& s = *f.leadStore;
        savedMonitor(s, "m1", "Design");
        savedMonitor(s, "m2", "Ops");
        // The braces hold id, handle, text, post time, views, likes and display name, and the last
        // argument is the star time. The sort tables rely on p1 and p4 sharing 10 views, p3 having
        // 0 and p2 having no view count.
        seedLead(s, "m1", {"p1", "alice", "Need a widget designer", N - 3600, 10, 5}, N - 100);
        seedLead(s, "m2", {"p2", "bob", "Looking for ops help", N - 3 * day, {}, 1}, N - 50);
        seedLead(s, "m1", {"p3", "carol", "hiring widget folks", N - 10 * day, 0, 9, "Acme Corp"},
                 N - 300);
        seedLead(s, "m2", {"p4", "alice", "Another widget ask", N - 40 * day, 10, 2}, N - 200);
        // Caught when it was starred: the post-time orders place it there.
        catchPost(s, "m1", {"p5", "dave", "any tips?", std::nullopt, 3}, MatchStrength::strong,
                  N - 400);
        ASSERT_TRUE(s.setStarred("p5", sinceEpoch(N - 400)).ok());
        // p3 becomes the one archived lead, so it is missing from each list of active leads below,
        // even where its text or age would match.
        ASSERT_TRUE(s.archive("p3", "later", sinceEpoch(N - 10)).ok());
        // Tags and handles are written here in another spelling than the one they are found by:
        // the lead tag comes back as hot-lead, the account tag as vip, and @BOB reaches the
        // account of bob.
        ASSERT_TRUE(s.setLeadTags("p1", {"Hot Lead"}, sinceEpoch(N - 10)).ok());
        ASSERT_TRUE(s.setAccountTags("@BOB", {"VIP"}).ok());
        // The contact names p4 and not alice's other lead, which is how the replied and unreplied
        // cases tell a reply to one post from a reply to the whole account: p4 counts as replied,
        // p1 does not.
        ASSERT_TRUE(f.contactStore
                        ->log(Contact{"c1",
                                      "alice",
                                      "p4",
                                      ContactSource::manual,
                                      {},
                                      {},
                                      {},
                                      sinceEpoch(N - 1000),
                                      true})
                        .ok());
    }
    LeadInboxListResult inbox(const LeadInboxFilter& filter) {
        return f.backend().leads().leadInbox(filter, sinceEpoch(N));
    }
    // GoogleTest builds a new fixture object for each test, so SetUp seeds a new BackendFixture
    // each time and the tests do not depend on their order.
    BackendFixture f;
};

TEST_F(LeadInboxTest, EveryMatchRuleKeepsItsRows) {
    struct Case {
        const char* name;
        // Changes the default filter in place, so a case states just the field it is about.
        std::function<void(LeadInboxFilter&)> set;
        std::vector<std::string> expected;
    };
    // The lists check order as well as membership, newest post first. Without a post time p5 is
    // placed by its star time, N - 400, ahead of p1 at N - 3600. p2 is three days old, so it falls
    // outside 24h but inside 7d. p3 is ten days old and still missing from 30d, because the
    // default state leaves archived leads out. Both inclusive bounds sit exactly on the post time
    // of p2, which therefore appears in both cases.
    const std::vector<Case> cases = {
        {"active", [](auto&) {}, {"p5", "p1", "p2", "p4"}},
        {"archived", [](auto& q) { q.state = LeadInboxState::archived; }, {"p3"}},
        {"all", [](auto& q) { q.state = LeadInboxState::all; }, {"p5", "p1", "p2", "p3", "p4"}},
        {"unreplied", [](auto& q) { q.reply = LeadReplyFilter::unreplied; }, {"p5", "p1", "p2"}},
        {"replied", [](auto& q) { q.reply = LeadReplyFilter::replied; }, {"p4"}},
        {"monitor trimmed", [](auto& q) { q.sourceMonitorId = " m2 "; }, {"p2", "p4"}},
        {"blank monitor", [](auto& q) { q.sourceMonitorId = "  "; }, {"p5", "p1", "p2", "p4"}},
        {"lead tag normalised", [](auto& q) { q.tag = "HOT lead!!"; }, {"p1"}},
        // A tag that keeps nothing names no tag: it matches no lead, never every one.
        {"tag of punctuation", [](auto& q) { q.tag = "!!"; }, {}},
        {"account tag of punctuation", [](auto& q) { q.accountTag = "***"; }, {}},
        {"account tag", [](auto& q) { q.accountTag = " vip "; }, {"p2"}},
        {"24h", [](auto& q) { q.age = LeadAgeWindow::last24h; }, {"p5", "p1"}},
        {"7d", [](auto& q) { q.age = LeadAgeWindow::last7d; }, {"p5", "p1", "p2"}},
        {"30d", [](auto& q) { q.age = LeadAgeWindow::last30d; }, {"p5", "p1", "p2"}},
        {"posted after, inclusive",
         [](auto& q) { q.postedAfter = sinceEpoch(N - 3 * day); },
         {"p5", "p1", "p2"}},
        {"posted before, inclusive",
         [](auto& q) { q.postedBefore = sinceEpoch(N - 3 * day); },
         {"p2", "p4"}},
        // A search ignores the state and lists active matches before archived ones.
        {"query", [](auto& q) { q.query = " WIDGET "; }, {"p1", "p4", "p3"}},
        {"query on display name", [](auto& q) { q.query = "acme"; }, {"p3"}},
        {"blank query", [](auto& q) { q.query = " \n "; }, {"p5", "p1", "p2", "p4"}},
    };
    for (const auto& c : cases) {
        // Each case starts from a new filter, so no field set by one case carries over to the
        // next.
        auto filter = inboxFilter();
        c.set(filter);
        EXPECT_EQ(leadIds(inbox(filter).leads), c.expected) << c.name;
        // How many the whole list holds whatever the page, and its rows as the page makes them.
        auto paged = filter;
        // With a page of one row, a listed count taken from the page would be wrong for each case
        // that expects two or more rows.
        paged.limit = 1;
        const auto window = f.backend().leads().leadInboxWindow(paged, sinceEpoch(N), true);
        EXPECT_EQ(window.listed, static_cast<std::int64_t>(c.expected.size())) << c.name;
        // The window must not page in a way of its own: its page equals what leadInbox returns for
        // the same filter, next cursor and counts included.
        EXPECT_EQ(window.page, inbox(paged)) << c.name;
        // Asking for the rows by id must give the same rows as the filter did, not just the same
        // ids.
        EXPECT_EQ(f.backend().leads().leadInboxRows(c.expected, sinceEpoch(N)), inbox(filter).leads)
            << c.name;
        // The last argument asks for the count. Without it listed stays empty, which is different
        // from a count of 0.
        EXPECT_EQ(f.backend().leads().leadInboxWindow(paged, sinceEpoch(N), false).listed,
                  std::nullopt);
    }
}

// A store that holds no copy of its records answers the app's inbox reads from their rows, as
// the store holding every record answers them, without ever reading the store whole.
TEST_F(LeadInboxTest, AStoreReadByItsRowsAnswersAsTheWholeCopy) {
    // A copy of the configuration in which the lead store alone is replaced, so any difference in
    // the answers comes from how the leads are read.
    auto rowsOnly = f.configuration;
    // Built after SetUp has written its leads, over the same folder. No test code writes through
    // it, so what it answers comes from what the first store saved.
    const auto fresh = std::make_shared<LeadStore>(f.home.root(), LeadStore::PreRewriteHook{},
                                                   LeadStore::ChangeNotifier([] {}));
    rowsOnly.leadStore = fresh;
    const QuarryBackend byRows(rowsOnly);
    // Three states, two sorts, three queries and two tags make 36 filters. With three limits and
    // four cursors below, that is 432 comparisons.
    std::vector<LeadInboxFilter> filters;
    for (auto state : {LeadInboxState::active, LeadInboxState::archived, LeadInboxState::all})
        for (auto sort : {LeadInboxSort::newestPost, LeadInboxSort::views})
            for (const char* query : {"", "widget", "acme"})
                for (const char* tag : {"", "hot-lead"}) {
                    auto filter = inboxFilter();
                    filter.state = state;
                    filter.sort = sort;
                    // An empty string in the loops means the field is left unset, not set to a
                    // blank value.
                    if (*query) filter.query = query;
                    if (*tag) filter.tag = tag;
                    filters.push_back(filter);
                }
    // Cursor 9 lies beyond the five leads and limit 100 is larger than the inbox, so pages that
    // start past the end and pages that are not full are compared too.
    for (auto filter : filters)
        for (const std::int64_t limit : {1, 2, 100})
            for (const char* cursor : {"0", "1", "3", "9"}) {
                filter.limit = limit;
                filter.cursor = cursor;
                const auto expected =
                    f.backend().leads().leadInboxWindow(filter, sinceEpoch(N), true);
                EXPECT_EQ(byRows.leads().leadInboxWindow(filter, sinceEpoch(N), true), expected)
                    << CoreJSON::encode(filter);
                // Leaving out the count must change nothing in the page itself.
                EXPECT_EQ(byRows.leads().leadInboxWindow(filter, sinceEpoch(N), false).page,
                          expected.page)
                    << CoreJSON::encode(filter);
            }
    // Holds an id no lead has and p1 twice. Both stores have to treat the unknown id and the
    // repeat alike.
    const std::vector<std::string> asked{"p4", "gone", "p1", "p3", "p1"};
    EXPECT_EQ(byRows.leads().leadInboxRows(asked, sinceEpoch(N)),
              f.backend().leads().leadInboxRows(asked, sinceEpoch(N)));
    // Checked last, so it covers all the reads above: one full decode anywhere in the loops makes
    // it fail.
    EXPECT_EQ(fresh->fullDecodes(), 0);
}

TEST_F(LeadInboxTest, TheWindowCarriesThePagesCountsAndRowsComeInTheOrderAsked) {
    const auto page = inbox(inboxFilter());
    const auto window = f.backend().leads().leadInboxWindow(inboxFilter(), sinceEpoch(N), false);
    EXPECT_EQ(window.page.counts, page.counts);
    EXPECT_EQ(window.page.availableFilters, page.availableFilters);
    // The order asked for is neither post order nor star order, and p3 is archived. An id without
    // a lead is skipped and leaves no gap, so three rows come back for four ids.
    const auto rows = f.backend().leads().leadInboxRows({"p4", "gone", "p1", "p3"}, sinceEpoch(N));
    EXPECT_EQ(leadIds(rows), (std::vector<std::string>{"p4", "p1", "p3"}));
    EXPECT_TRUE(rows[0].reply.postReplied);
    EXPECT_TRUE(rows[2].lead.archivedAt.has_value());
    EXPECT_TRUE(f.backend().leads().leadInboxRows({}, sinceEpoch(N)).empty());
}

// The state is all, so archived p3 is sorted among the active leads by its own values and is not
// moved to the end as in a search.
TEST_F(LeadInboxTest, SevenSorts) {
    // A missing count sorts last: p2 for views and p5 for likes. The seeds give no replies or
    // reposts, so those two sorts fall back to newest post order.
    const std::vector<std::pair<LeadInboxSort, std::vector<std::string>>> cases = {
        {LeadInboxSort::newestPost, {"p5", "p1", "p2", "p3", "p4"}},
        {LeadInboxSort::oldestPost, {"p4", "p3", "p2", "p1", "p5"}},
        {LeadInboxSort::newestStarred, {"p2", "p1", "p4", "p3", "p5"}},
        // Equal views fall back to the later post; no view count sorts after 0 views.
        {LeadInboxSort::views, {"p1", "p4", "p5", "p3", "p2"}},
        {LeadInboxSort::likes, {"p3", "p1", "p4", "p2", "p5"}},
        {LeadInboxSort::replies, {"p5", "p1", "p2", "p3", "p4"}},
        {LeadInboxSort::reposts, {"p5", "p1", "p2", "p3", "p4"}},
    };
    for (const auto& [sort, expected] : cases) {
        auto filter = inboxFilter();
        filter.state = LeadInboxState::all;
        filter.sort = sort;
        EXPECT_EQ(leadIds(inbox(filter).leads), expected) << rawValue(sort);
    }
}

// The cursor is the offset of the first row in the sorted list, written as text, and the next
// cursor is that offset plus the rows returned.
TEST_F(LeadInboxTest, OffsetCursorPages) {
    struct Case {
        std::int64_t limit;
        std::optional<std::string> cursor;
        std::vector<std::string> expected;
        std::optional<std::string> next;
    };
    // The full list is p5, p1, p2, p3, p4. Cursor 2 with limit 2 gives p2 and p3 and the next
    // cursor 4, from which p4 alone is left and no cursor follows. Text that is no number, a
    // negative number and one too large for 64 bits start again at the first row. A limit of 0 or
    // below returns no rows but keeps the offset, and an offset past the end returns neither rows
    // nor a cursor.
    const std::vector<Case> cases = {
        {2, std::nullopt, {"p5", "p1"}, "2"},
        {2, "2", {"p2", "p3"}, "4"},
        {2, " 4 ", {"p4"}, std::nullopt},
        {2, "abc", {"p5", "p1"}, "2"},
        {2, "-5", {"p5", "p1"}, "2"},
        {2, "99999999999999999999", {"p5", "p1"}, "2"},
        {0, "3", {}, "3"},
        {-1, std::nullopt, {}, "0"},
        {2, "9", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto filter = inboxFilter();
        filter.state = LeadInboxState::all;
        filter.limit = c.limit;
        filter.cursor = c.cursor;
        auto page = inbox(filter);
        EXPECT_EQ(leadIds(page.leads), c.expected) << c.limit << " " << c.cursor.value_or("-");
        EXPECT_EQ(page.nextCursor, c.next) << c.limit << " " << c.cursor.value_or("-");
    }
}

TEST_F(LeadInboxTest, FiltersCountsAndRowsDescribeTheWholeInbox) {
    auto filter = inboxFilter();
    filter.state = LeadInboxState::archived;
    auto narrow = inbox(filter);
    auto wide = inbox(inboxFilter());
    // One result lists archived leads and the other active ones, yet both must carry the same
    // choices and counts, because these are taken from the whole inbox and not from the filtered
    // rows.
    for (const auto* r : {&narrow, &wide}) {
        EXPECT_EQ(
            r->availableFilters,
            (LeadInboxAvailableFilters{{{"m1", "Design"}, {"m2", "Ops"}}, {"hot-lead"}, {"vip"}}));
        // p2 three days old is still fresh under the seven-day window; p4 is not.
        EXPECT_EQ(r->counts, (LeadInboxCounts{4, 1, 1, 3, 3}));
    }
    const auto& p1 = wide.leads.at(1);
    // Stops the test if the order changes, since the checks that follow would otherwise describe
    // another lead. The active list is p5, p1, p2, p4, so index 1 is p1 and index 3 is p4.
    ASSERT_EQ(p1.lead.id, "p1");
    // Counts the leads of the account, not of the row: alice has p1 and p4, both active.
    EXPECT_EQ(p1.activeStarredCount, 2);
    EXPECT_EQ(p1.archivedStarredCount, 0);
    EXPECT_EQ(p1.sourceMonitorNames, std::vector<std::string>{"Design"});
    EXPECT_TRUE(p1.fresh);
    EXPECT_FALSE(wide.leads.at(3).fresh); // p4, forty days old
    EXPECT_TRUE(wide.leads.at(3).reply.postReplied);
}

TEST(LeadInboxEmpty, NoLeadsNoRowsNoChoices) {
    BackendFixture f;
    auto r = f.backend().leads().leadInbox(inboxFilter(), sinceEpoch(N));
    EXPECT_EQ(r, (LeadInboxListResult{{}, {}, {0, 0, 0, 0, 0}, std::nullopt}));
}

// Reads in binary so that line endings reach the comparison unchanged. A file that cannot be
// opened gives an empty string, so it shows up as a content mismatch in the test.
std::string golden(const std::string& name) {
    std::ifstream in(std::string(QUARRY_SOURCE_DIR) + "/tests/QuarryEngine/BackendLeads/golden/" +
                         name,
                     std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(LeadExport, OnePageAsCSVWithHostileCells) {
    BackendFixture f;
    LeadStore& s = *f.leadStore;
    savedMonitor(s, "m1", "Design");
    // Text with a leading equals sign, quotes and a line break, and a name with a comma. The other
    // post adds a name that begins with a plus sign.
    seedLead(
        s, "m1",
        {"901", "erin", "=HYPERLINK(\"x\") said \"hi\"\nbye", 1700000000, {}, {}, "Erin, Esq."},
        1700000100);
    // Caught when it was starred: the post-time orders place it there.
    catchPost(s, "m1", {"902", "frank", "plain", std::nullopt, {}, {}, "+1 fan"},
              MatchStrength::strong, 1700000200);
    ASSERT_TRUE(s.setStarred("902", sinceEpoch(1700000200)).ok());
    seedLead(s, "m1", {"903", "gina", "older", 1600000000}, 1700000300);
    ASSERT_TRUE(s.setLeadTags("901", {"Alpha", "beta"}, sinceEpoch(1700000400)).ok());
    ASSERT_TRUE(s.setAccountTags("erin", {"Key Account"}).ok());

    auto filter = inboxFilter();
    // Three leads are seeded and two fit. 902 has no post time and is placed by its star time, 901
    // follows, and 903, the oldest post, is cut off.
    filter.limit = 2;
    auto r =
        f.backend().leads().leadExport({filter, LeadExportFormat::csv}, sinceEpoch(1700000500));
    EXPECT_EQ(r.format, LeadExportFormat::csv);
    EXPECT_EQ(r.contentType, "text/csv");
    EXPECT_EQ(r.leadCount, 2);
    EXPECT_EQ(r.content, golden("lead-export.csv"));
}

// A few hundred leads over accounts holding several each: the export a store without a copy
// writes row by row is the bytes of the export from the store holding every record, under each
// filter and limit, and it never reads the store whole.
TEST(LeadExport, RowByRowAsTheWholeCopy) {
    BackendFixture f;
    LeadStore& s = *f.leadStore;
    savedMonitor(s, "m1", "Design");
    savedMonitor(s, "m2", "Ops");
    constexpr int leads = 300;
    // The remainders use different divisors so that the traits overlap in many combinations: 37
    // accounts, every fifth lead archived, every fourth tagged, every eleventh without a post
    // time.
    for (int i = 0; i < leads; ++i) {
        const std::string id = std::to_string(1000 + i);
        const std::string handle = "acct" + std::to_string(i % 37);
        const std::string text = (i % 3 ? "need a widget" : "=SUM(1,\"x\")\nops help") +
                                 std::string(" #") + std::to_string(i);
        const std::optional<std::int64_t> postedAt =
            i % 11 ? std::optional<std::int64_t>(N - i * 3600) : std::nullopt;
        seedLead(s, i % 2 ? "m1" : "m2",
                 {id, handle, text, postedAt, i * 7 % 50, {}, i % 4 ? "Name, " + handle : ""},
                 N - 10 * i);
        if (i % 5 == 0) ASSERT_TRUE(s.archive(id, "note " + id, sinceEpoch(N - 5)).ok());
        if (i % 4 == 0) ASSERT_TRUE(s.setLeadTags(id, {"Hot", "q" + id}, sinceEpoch(N - 5)).ok());
    }
    // Tags seven accounts, 0, 6, 12 and so on up to 36.
    for (int a = 0; a < 37; a += 6)
        ASSERT_TRUE(s.setAccountTags("acct" + std::to_string(a), {"VIP"}).ok());
    // Lead 1003 is i = 3, which belongs to acct3 and is not archived, so the replied filter has a
    // match in both states.
    ASSERT_TRUE(f.contactStore
                    ->log(Contact{"c1",
                                  "acct3",
                                  "1003",
                                  ContactSource::manual,
                                  {},
                                  {},
                                  {},
                                  sinceEpoch(N - 1000),
                                  true})
                    .ok());

    auto rowsOnly = f.configuration;
    const auto fresh = std::make_shared<LeadStore>(f.home.root(), LeadStore::PreRewriteHook{},
                                                   LeadStore::ChangeNotifier([] {}));
    rowsOnly.leadStore = fresh;
    const QuarryBackend byRows(rowsOnly);
    const std::vector<std::function<void(LeadInboxFilter&)>> sets = {
        [](auto&) {},
        [](auto& q) { q.state = LeadInboxState::archived; },
        [](auto& q) { q.sort = LeadInboxSort::views; },
        [](auto& q) { q.query = "widget"; },
        [](auto& q) { q.tag = "hot"; },
        [](auto& q) { q.accountTag = "vip"; },
        [](auto& q) { q.sourceMonitorId = "m2"; },
        [](auto& q) { q.reply = LeadReplyFilter::replied; },
        [](auto& q) { q.age = LeadAgeWindow::last7d; },
        [](auto& q) { q.postedAfter = sinceEpoch(N - 100 * 3600); },
        [](auto& q) { q.cursor = "17"; },
    };
    // Eleven filter changes, two states and three limits give 66 exports from each store.
    for (std::size_t c = 0; c < sets.size(); ++c)
        for (auto state : {LeadInboxState::all, LeadInboxState::active})
            for (const std::int64_t limit : {0, 40, 1000}) {
                auto filter = inboxFilter();
                filter.state = state;
                // Runs after the state is set, so the archived case overrides the loop's state.
                // The limit is set afterwards and holds for each case.
                sets[c](filter);
                filter.limit = limit;
                const LeadExportRequest request{filter, LeadExportFormat::csv};
                const auto whole = f.backend().leads().leadExport(request, sinceEpoch(N));
                std::string pieces;
                // The callbacks give fixed answers, true after each piece and false when asked,
                // and with these the export runs to its end. The pieces joined in order must be
                // the whole text.
                const auto count = byRows.leads().leadExportTo(
                    request, sinceEpoch(N),
                    [&](std::string_view piece) {
                        pieces.append(piece);
                        return true;
                    },
                    [] { return false; });
                EXPECT_EQ(pieces, whole.content) << CoreJSON::encode(filter);
                EXPECT_EQ(count, whole.leadCount) << CoreJSON::encode(filter);
                EXPECT_EQ(byRows.leads().leadExport(request, sinceEpoch(N)), whole);
            }
    // Equal exports could both be cut short in the same way. This shows that with all states and a
    // limit above 300 none of the seeded leads is dropped.
    EXPECT_EQ(f.backend()
                  .leads()
                  .leadExport({[] {
                                   auto q = inboxFilter();
                                   q.state = LeadInboxState::all;
                                   q.limit = 1000;
                                   return q;
                               }(),
                               LeadExportFormat::csv},
                              sinceEpoch(N))
                  .leadCount,
              leads);
    EXPECT_EQ(fresh->fullDecodes(), 0);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::backendleadinboxtests
