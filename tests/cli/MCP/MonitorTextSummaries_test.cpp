/*
 * Checks the one-line summaries of monitors, templates, drafts, runs, feeds and unseen counts in
 * two wordings, one for the command line and one for an MCP host. Small builders make the records,
 * a table pairs each input with its two expected lines, and one loop renders every row in both
 * styles. The wordings often differ only in the first letter, but the run and feed lines differ in
 * their words too, so both are written out in full.
 */
#include "cli/MCP/MonitorTextSummaries.h"

#include <gtest/gtest.h>

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using Style = MonitorTextSummaryStyle;

// Revision, schedule and flags are fixed so that the expected lines can name them. Operators and
// email delivery keep their defaults, which the summaries show as "runtime-composed" and "digest".
Monitor monitor(std::string id, std::string name) {
    Monitor m{};
    m.id = std::move(id);
    m.name = std::move(name);
    m.find = "hiring designers";
    m.schedule.kind = MonitorScheduleKind::everyThreeHours;
    m.live = true;
    m.notify = true;
    m.revision = 3;
    return m;
}

// The status and the number of new posts are the parts a run list prints after the id, as in
// "r1=failed/new=1".
MonitorRun run(std::string id, MonitorRunStatus status, std::int64_t newPosts) {
    MonitorRun r{};
    r.id = std::move(id);
    r.monitorId = "monitor-a";
    r.status = status;
    r.newPosts = newPosts;
    return r;
}

// Only the post id is set, because the feed line names its cards by nothing else.
AgentCard card(std::string postId) {
    AgentCard c{};
    c.postId = std::move(postId);
    return c;
}

// One input with its two expected lines. The name is used only to identify the row when it fails.
struct SummaryCase {
    const char* name;
    std::string commandLine;
    std::string mcpHost;
    // Takes the style as an argument so that the same input can be rendered once per wording.
    std::function<std::string(Style)> summary;
};

TEST(MonitorTextSummaries, BothWordings) {
    MonitorDraftResult drafted{};
    drafted.draft = MonitorDraft{};
    drafted.draft->name = "Design hires";
    drafted.createRequest = MonitorCreateRequest{};
    drafted.createRequest->find = "hiring designers";
    drafted.createRequest->schedule.kind = MonitorScheduleKind::daily;
    // Operators made of white space alone count as none, so the line says "runtime-composed" and
    // not "stored".
    drafted.createRequest->operators = " \n\t";
    drafted.createRequest->notify = false;
    // Copied after the request is complete and then stripped of it: a draft without its create
    // request must be reported as failed.
    MonitorDraftResult halfDrafted = drafted;
    halfDrafted.createRequest.reset();

    MonitorMutationResult created{};
    created.monitor = monitor("monitor-a", "Alpha");
    // The summary says only that operators are stored; their text does not appear in it.
    created.monitor.operators = "lang:en";
    created.monitor.emailDelivery = MonitorEmailDelivery::instant;
    // The template and the created flag each add a part to the line, "template=tpl-1" and
    // "write=created". The bare result below has neither, and its line ends after the email part.
    created.templateId = "tpl-1";
    created.created = true;
    MonitorMutationResult bare{};
    bare.monitor = monitor("monitor-b", "Beta");

    // The three numbers come out as recentRuns=4, caughtPosts=10 and unseen=2. An empty run
    // summary is passed in so that its fields can be filled through the optional afterwards.
    MonitorGetResult got =
        MonitorGetResult::make(monitor("monitor-a", "Alpha"), 4, 10, 2, MonitorRunSummary{});
    got.lastRunSummary->id = "run-42";
    got.lastRunSummary->status = MonitorRunStatus::succeeded;
    got.lastRunSummary->newPosts = 3;
    // Without a monitor the line falls back on the id that was asked for and shows revision 0.
    // When there is one its own id wins: the other row asks for "other" and still prints
    // monitor-a.
    MonitorGetResult missing = MonitorGetResult::make(std::nullopt, 0, 0, 0, std::nullopt);

    // Twelve runs go in and only the first eight are listed, but the count in the line remains 12.
    MonitorRunListResult twelve{};
    for (int i = 1; i <= 12; ++i)
        twelve.runs.push_back(run("r" + std::to_string(i), MonitorRunStatus::failed, i));

    // Nine cards, numbered 101 to 109, against a list limit of eight: 109 is left out while the
    // count says 9. The total of 31 produces "showing 9 of 31".
    MonitorFeedResult feed{};
    for (int i = 1; i <= 9; ++i) feed.cards.push_back(card(std::to_string(100 + i)));
    feed.unseenCount = 1;
    feed.unseenAll = 9;
    feed.page.showing = 9;
    feed.page.totalAvailable = 31;
    // Neither unseenAll nor a page total is set, so the line has no part for them.
    MonitorFeedResult emptyFeed{};
    emptyFeed.cards = {card("7")};
    emptyFeed.cards.clear();

    // Sorted by count from the highest down, ties by id, so a comes before b although b was given
    // first. Entries of zero or less are dropped. The total is printed as given: it stays 7
    // although the listed counts add up to 9.
    MonitorUnseenCountsResult unseen{7, {{"b", 2}, {"a", 2}, {"c", 5}, {"d", 0}, {"e", -1}}};
    // When no entry is above zero the list is replaced by "none".
    MonitorUnseenCountsResult noneUnseen{0, {{"a", 0}}};

    // The functions capture the records above by reference, so the table must not outlive this
    // test's local variables.
    const std::vector<SummaryCase> cases = {
        {"empty list", "monitors: 0; none", "Monitors: 0; none",
         [](Style s) { return MonitorTextSummaries::list({}, s); }},
        {"list", "monitors: 2; monitor-a=Alpha; monitor-b=Beta",
         "Monitors: 2; monitor-a=Alpha; monitor-b=Beta",
         [](Style s) {
             return MonitorTextSummaries::list(
                 {{monitor("monitor-a", "Alpha"), monitor("monitor-b", "Beta")}}, s);
         }},
        {"empty templates", "monitor templates: 0; none", "Monitor templates: 0; none",
         [](Style s) { return MonitorTextSummaries::templateList({}, s); }},
        {"draft",
         "monitor draft: Design hires; find=hiring designers; schedule=daily; "
         "operators=runtime-composed; notify=false",
         "Monitor draft: Design hires; find=hiring designers; schedule=daily; "
         "operators=runtime-composed; notify=false",
         [&](Style s) { return MonitorTextSummaries::draft(drafted, s); }},
        {"half a draft", "monitor draft failed", "Monitor draft failed",
         [&](Style s) { return MonitorTextSummaries::draft(halfDrafted, s); }},
        {"created",
         "monitor created: monitor-a; revision=3; name=Alpha; live=true; schedule=every_3_hours; "
         "operators=stored; notify=true; email=instant; template=tpl-1; write=created",
         "Monitor created: monitor-a; revision=3; name=Alpha; live=true; schedule=every_3_hours; "
         "operators=stored; notify=true; email=instant; template=tpl-1; write=created",
         [&](Style s) { return MonitorTextSummaries::mutation(created, "created", s); }},
        {"updated, eight parts",
         "monitor updated: monitor-b; revision=3; name=Beta; live=true; schedule=every_3_hours; "
         "operators=runtime-composed; notify=true; email=digest",
         "Monitor updated: monitor-b; revision=3; name=Beta; live=true; schedule=every_3_hours; "
         "operators=runtime-composed; notify=true; email=digest",
         [&](Style s) { return MonitorTextSummaries::mutation(bare, "updated", s); }},
        {"get",
         "monitor monitor-a; revision=3; caughtPosts=10; unseen=2; recentRuns=4; "
         "lastRun=run-42/succeeded/new=3",
         "Monitor monitor-a: revision=3; caughtPosts=10; unseen=2; recentRuns=4; "
         "lastRun=run-42/succeeded/new=3",
         [&](Style s) { return MonitorTextSummaries::get(got, "other", s); }},
        {"get, no monitor",
         "monitor asked; revision=0; caughtPosts=0; unseen=0; recentRuns=0; lastRun=none",
         "Monitor asked: revision=0; caughtPosts=0; unseen=0; recentRuns=0; lastRun=none",
         [&](Style s) { return MonitorTextSummaries::get(missing, "asked", s); }},
        {"twelve runs",
         "runs for monitor-a: 12; r1=failed/new=1; r2=failed/new=2; r3=failed/new=3; "
         "r4=failed/new=4; r5=failed/new=5; r6=failed/new=6; r7=failed/new=7; r8=failed/new=8",
         "Monitor runs for monitor-a: 12; r1=failed/new=1; r2=failed/new=2; r3=failed/new=3; "
         "r4=failed/new=4; r5=failed/new=5; r6=failed/new=6; r7=failed/new=7; r8=failed/new=8",
         [&](Style s) { return MonitorTextSummaries::runList(twelve, "monitor-a", s); }},
        {"no runs, empty id", "runs for : none", "Monitor runs for : none",
         [](Style s) { return MonitorTextSummaries::runList({}, std::string(), s); }},
        {"feed",
         "posts for m: 9; postIds=101, 102, 103, 104, 105, 106, 107, 108; unseen=1; unseenAll=9; "
         "showing 9 of 31",
         "Monitor feed for m: 9 cards; postIds=101, 102, 103, 104, 105, 106, 107, 108; unseen=1; "
         "unseenAll=9; showing 9 of 31",
         [&](Style s) { return MonitorTextSummaries::feed(feed, "m", s); }},
        {"empty feed", "posts: none; unseen=0", "Monitor feed: none; unseen=0",
         [&](Style s) { return MonitorTextSummaries::feed(emptyFeed, std::nullopt, s); }},
        {"unseen", "unseen: All=7; c=5; a=2; b=2", "Monitor unseen: All=7; c=5; a=2; b=2",
         [&](Style s) { return MonitorTextSummaries::unseenCounts(unseen, s); }},
        {"nothing unseen", "unseen: All=0; none", "Monitor unseen: All=0; none",
         [&](Style s) { return MonitorTextSummaries::unseenCounts(noneUnseen, s); }},
    };
    for (const auto& c : cases) {
        // The check goes on after a mismatch, so one run shows every wording that is off.
        EXPECT_EQ(c.summary(Style::commandLine), c.commandLine) << c.name;
        EXPECT_EQ(c.summary(Style::mcpHost), c.mcpHost) << c.name;
    }
}

// The page total is left unset although there are two cards. The line must end after the unseen
// count, without a tail that would compare the cards with a total nobody gave.
TEST(MonitorTextSummaries, FeedWithCardsButNoTotalHasNoShowingTail) {
    MonitorFeedResult feed{};
    feed.cards = {card("1"), card("2")};
    EXPECT_EQ(MonitorTextSummaries::feed(feed, std::nullopt, Style::mcpHost),
              "Monitor feed: 2 cards; postIds=1, 2; unseen=0");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
