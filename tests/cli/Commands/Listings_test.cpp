/*
 * Seeds a temporary home through the stores, runs `quarryctl` on it as a separate process, and
 * compares what it prints with exact expected text. The same data is read in three ways: through a
 * pipe, where lines are whole; on a terminal of a given width, where columns are dropped or cut;
 * and as JSON, which must match stored goldens. Seeding has to come before the first run, and ages
 * are counted from the clock value handed to the seed function. The expected texts depend closely
 * on the seeded values, so a change to a seed means changing several tables.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QuarryCore/Platform/ProcessVariables.h"
#include "QuarryCore/Run/CachedRun.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Run/RunCacheStore.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"
#include "tests/cli/CLIProcess.h"
#include "tests/cli/TerminalRun.h"
#include "tests/support/RecordingHttpService.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// In seconds, and 64 bits wide, so that sums with `now` stay in that type.
constexpr std::int64_t hour = 3600;

// Two monitors (one paused), two leads of the first, a weak caught post, and a contact with
// alice; post texts with a wide script, an emoji, a line break and a terminal escape. Times
// are counted back from `now`, 30 seconds into their unit so that a slow run keeps its ages.
void seedListingStore(const TemporaryHome& home, std::int64_t now) {
    // The change notifier given here does nothing, so seeding announces no changes. The store
    // object ends with this function, before a test starts the program on the same home.
    LeadStore store(home.root(), LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier([] {}));
    savedMonitor(store, "m1", "Design");
    // Pausing takes a second save of the monitor that the first one returned. It is what the
    // "paused" in the row of m2 comes from.
    auto paused = savedMonitor(store, "m2", "Widgets");
    paused.live = false;
    ASSERT_TRUE(store.saveMonitor(paused).ok());
    // The line break in this text tells two outputs apart: a listing turns it into a space to keep
    // one line per item, while `leads show` prints it as it is. The age works out as 3 hours and
    // 30 seconds, shown as "3h".
    const SeedPost alice{"1001",
                         "alice",
                         "who makes widgets? \xF0\x9F\x8E\x89 need one\nby friday",
                         now - 3 * hour - 30,
                         120,
                         4};
    // The nine leading characters take two cells apiece on a terminal, which the width tests rely
    // on. The escape bytes must come out as U+FFFD followed by the harmless rest, "[31mred". 49
    // hours is shown as "2d".
    const SeedPost bob{"1002",
                       "bob",
                       "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xA7\xE3\x82\xA6\xE3\x82\xA3\xE3\x82\xB8"
                       "\xE3\x82\xA7\xE3\x83\x83\xE3\x83\x88 \x1b[31mred\x1b[0m wanted",
                       now - 49 * hour,
                       7,
                       1};
    // The later time belongs to bob's lead, yet the inbox lists alice first: its default sort goes
    // by the newest post, and hers is 3 hours old against 49.
    seedLead(store, "m1", alice, now - 2 * hour);
    seedLead(store, "m1", bob, now - hour);
    // A weak match is no lead. Carol is therefore missing from the inbox, has "0 active" among the
    // accounts, and leaves m1 at 2 unseen although three posts are seeded there. The feed test
    // asks for `--match all` to see this post.
    catchPost(store, "m1", {"1003", "carol", "any widget shops?", now - 5 * 60 - 30},
              MatchStrength::weak, now - 60);
    ContactStore contacts(home.root());
    Contact contact{};
    contact.id = "contact-1";
    // The id is derived from the same post as the lead, which ties the contact to alice's account:
    // she becomes "replied" in the inbox and gets "1 contacts" in the account list.
    contact.accountId = LeadStore::accountId(tweet(alice));
    contact.postId = "1001";
    contact.source = ContactSource::manual;
    contact.note = "sent a DM";
    // 26 hours ago, one full day and two hours over, shown as "1d".
    contact.at = sinceEpoch(now - 26 * hour);
    contact.confirmed = true;
    // An ASSERT in a helper leaves only the helper. The calling test goes on with whatever has
    // been seeded so far, so the first failure reported is the one to look at.
    ASSERT_FALSE(contacts.log(contact).failure());
    // A finished search of two posts, as a later process reads it back.
    XPost first{};
    // The tab becomes a space in the listing, and the clear-screen sequence loses its escape byte.
    // The second post gets no time, which puts "-" in its age column.
    first.handle = "dana";
    first.text = "need a logo\ttoday \x1b[2Jplease";
    first.postedAt = *sinceEpoch(now - 2 * hour - 30).rfc3339();
    XPost second{};
    second.handle = "eve";
    second.text = "\xE6\x9D\xB1\xE4\xBA\xAC logo studio";
    // The key "search: logo" is the very word that `run get` is given later. The receipts come
    // back in the text: 2, 1 and 3 as "2 done, 1 failed · 3 tool calls", and the `true` as
    // "fallback used".
    RunCacheStore(home.root())
        .saveCachedRun(CachedRun{SurfaceKey{"search: logo"}, RefreshDepth::quick, "unknown", "logo",
                                 1, "grok-build", RunResult{{first, second}},
                                 RunReceipts{2, 1, 3, 2, 1, true, {}, {}},
                                 sinceEpoch(now - 10 * 60 - 30)});
}

std::int64_t nowSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// `text` with each whole-second UTC time in quotes ("2026-01-01T00:00:00Z") written as "TIME".
std::string withClockTimesMasked(std::string text) {
    // In the shape a `d` stands for a digit and other characters for themselves. The quotes are
    // part of it, so a time inside a longer string, or one with a fraction of a second, is left
    // alone.
    constexpr std::string_view shape = "\"dddd-dd-ddTdd:dd:ddZ\"";
    // Reads `text` without a bounds check of its own; the loop below calls it only where a whole
    // shape still fits.
    auto matches = [&](std::size_t at) {
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const char c = text[at + i];
            if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i]) return false;
        }
        return true;
    };
    // The bound is worked out anew at each step because a replacement shortens the text: 22
    // characters become 6. Writing it as a sum also covers a text shorter than the shape, where an
    // unsigned subtraction would wrap around.
    for (std::size_t at = 0; at + shape.size() <= text.size(); ++at)
        if (matches(at)) text.replace(at, shape.size(), "\"TIME\"");
    return text;
}

// `out` is the complete standard output, so an extra or missing line fails the row.
struct TextRow {
    Words words;
    std::string out;
};

// Through a pipe every line is whole, and nothing is coloured.
TEST(Listings, ThroughAPipeEachListingPrintsItsSummaryThenEveryItemWhole) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // Taken once and used for both the seed and the expected `completedAt`; a second reading of
    // the clock could differ by a second and break the match.
    const auto now = nowSeconds();
    seedListingStore(home, now);
    // Only the post id and the handle repeat alice's seed. The text and the time differ from it,
    // and the history row still expects her contact, so the account id must not depend on them.
    const std::string accountId = LeadStore::accountId(tweet({"1001", "alice", "", 0}));
    // Columns are padded to their widest cell, here across the listing as a whole: "@bob" gets two
    // more blanks to line up with "@alice". Ids stand first in the lead and monitor rows, where a
    // script can pick them up.
    const std::vector<TextRow> rows = {
        {{"leads", "inbox"},
         "leads: 2 (2 active \u00B7 1 unreplied \u00B7 2 fresh)\n"
         "1001  @alice  3h  replied    Design  who makes widgets? \U0001F389 need one by friday\n"
         "1002  @bob    2d  unreplied  Design  "
         "\u6771\u4EAC\u3067\u30A6\u30A3\u30B8\u30A7\u30C3\u30C8 \uFFFD[31mred\uFFFD[0m wanted\n"},
        {{"monitor", "list"},
         "monitors: 2; m1=Design; m2=Widgets\n"
         "m1  Design   manual  live    never  -  2 unseen\n"
         "m2  Widgets  manual  paused  never  -  0 unseen\n"},
        {{"leads", "account", "list"},
         "accounts: 3\n"
         "@carol  0 active  0 archived  0 contacts  -   -\n"
         "@alice  1 active  0 archived  1 contacts  1d  -\n"
         "@bob    1 active  0 archived  0 contacts  -   -\n"},
        {{"contact", "history", accountId},
         "contacts for " + accountId + ": 1\n1d  manual  -  1001  confirmed  sent a DM\n"},
        // The job's lines as agents read them, then its legs and its posts.
        {{"run", "get", "search: logo"},
         "run cached:search: logo\nsurface: search: logo\nphase: done\ncompletedAt: " +
             commandDateText(sinceEpoch(now - 10 * 60 - 30)) +
             "\nlegs: 2 done, 1 failed \u00B7 3 tool calls \u00B7 fallback used\n"
             "effort: examined 2 posts \u00B7 3 retrieval steps \u00B7 2 posts\n"
             "@dana  2h  need a logo today \uFFFD[2Jplease\n"
             "@eve   -   \u6771\u4EAC logo studio\n"},
        {{"grok", "health"},
         "Grok health\n  monitors paused: no\n  circuit open: false\n  quota blocked: false\n"
         "  calls today: 0\n  x api reads today: 0 (~$0.00 est.)\n  harvest backend: grok\n"
         "  x api mode: disabled\n  grok available: true\n  x api available: false\n\n"
         "Grok is ready: monitors search through it on their schedules.\n"},
        // A help topic in its words for people.
        {{"help", "search", "hermes"},
         "mcp_install  Connect an AI agent to Quarry  An AI agent (Claude, Codex, Cursor and "
         "others) can use Quarry through `quarryctl mcp`.\n"},
    };
    for (const auto& row : rows) {
        // The expectations do not stop the loop, so one run of the test shows every listing that
        // differs.
        const auto run = runQuarryctl(env.with("NO_COLOR", ""), row.words);
        EXPECT_EQ(run.status, 0) << commandLabel(row.words) << run.err;
        EXPECT_EQ(run.out, row.out) << commandLabel(row.words);
        EXPECT_EQ(run.err, "");
    }
    // Without `--match all` the weak post would not be asked for. The line breaks at both ends of
    // the searched text pin the row as a whole, and the dashes are the counts that carol's seed
    // leaves out.
    const auto feed =
        runQuarryctl(env, {"monitor", "feed", "--monitor-id", "m1", "--match", "all"});
    EXPECT_NE(
        feed.out.find("\n1003  @carol  5m     -\u2665 -\u21A9 - views    any widget shops?\n"),
        std::string::npos)
        << feed.out;
    // Here the post text keeps its own line break, unlike in the listings above, so the first item
    // runs over two lines.
    const auto show = runQuarryctl(env, {"leads", "show", "1001"});
    EXPECT_TRUE(show.out.starts_with("alice: who makes widgets? \U0001F389 need one\nby friday\n"))
        << show.out;
    // Looks for single lines instead of the full text. The contact line is the one `contact
    // history` prints, indented by four blanks.
    for (const std::string part :
         {"  lead: 1001\n", "  posted: 3h ago\n", "  reply: replied\n", "  monitors: Design\n",
          "    who makes widgets?", "account @alice\n", "  contacts: 1\n",
          "    1d  manual  -  1001  confirmed  sent a DM\n"})
        EXPECT_NE(show.out.find(part), std::string::npos) << part << "\n" << show.out;
}

// On a terminal a line is cut to its width on whole characters, wide ones counting two cells,
// the summary line too; colour only when NO_COLOR is unset and the terminal is not a dumb one.
TEST(Listings, OnATerminalLinesAreCutToItsWidthAndColouredUnlessAskedNot) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedListingStore(home, nowSeconds());
    // The environment is part of the row because the width can come from either side: the
    // terminal's own size, or COLUMNS when that size is 0.
    struct Row {
        unsigned short columns;
        QuarryEnvironment env;
        std::string out;
    };
    // This line is 43 cells wide. It fits whole at 46 and 100 columns; at 41 it keeps 40 cells and
    // spends the last one on the ellipsis.
    const std::string summary = "leads: 2 (2 active \u00B7 1 unreplied \u00B7 2 fresh)\n";
    // 41 cells: the summary cut, the wide characters cut on a whole one, never half of it.
    const std::string narrow = "leads: 2 (2 active \u00B7 1 unreplied \u00B7 2 fre\u2026\n"
                               "AUTHOR  AGE  POST                    LEAD\n"
                               "@alice  3h   who makes widgets? \U0001F389\u2026  1001\n"
                               "@bob    2d   \u6771\u4EAC\u3067\u30A6\u30A3\u30B8\u30A7\u30C3"
                               "\u30C8 \uFFFD[\u2026  1002\n";
    // REPLY and MONITOR are dropped at the two narrow widths. At 41 columns the post gets 22
    // cells: 41 less 8 for the author, 5 for the age and 6 for the lead id, gaps included. Alice's
    // text fills them with 19 cells, an emoji of 2 and the ellipsis. Bob's takes 18 for nine wide
    // characters, then a blank, the U+FFFD, the bracket and the ellipsis.
    const std::vector<Row> rows = {
        {100, env.with("NO_COLOR", "1").without("COLUMNS"),
         summary +
             "AUTHOR  AGE  REPLY      MONITOR  POST                                      LEAD\n"
             "@alice  3h   replied    Design   who makes widgets? \U0001F389 need one by "
             "friday  1001\n"
             "@bob    2d   unreplied  Design   "
             "\u6771\u4EAC\u3067\u30A6\u30A3\u30B8\u30A7\u30C3\u30C8 \uFFFD[31mred\uFFFD[0m "
             "wanted    1002\n"},
        {41, env.with("NO_COLOR", "1"), narrow},
        {46, env.with("NO_COLOR", "1"),
         summary + "AUTHOR  AGE  POST                         LEAD\n"
                   "@alice  3h   who makes widgets? \U0001F389 need\u2026  1001\n"
                   "@bob    2d   \u6771\u4EAC\u3067\u30A6\u30A3\u30B8\u30A7\u30C3\u30C8 "
                   "\uFFFD[31mre\u2026  1002\n"},
        // An unsized terminal takes COLUMNS.
        {0, env.with("NO_COLOR", "1").with("COLUMNS", "41"), narrow},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.columns);
        const auto run = runOnTerminal(row.env, {"leads", "inbox"}, row.columns);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.text, row.out);
    }
    // TERM is set along with removing NO_COLOR, so the result does not hang on the terminal type
    // the tests were started from. The summary is expected plain; the handle is cyan and the
    // header bold.
    const auto coloured =
        runOnTerminal(env.without("NO_COLOR").with("TERM", "xterm"), {"leads", "inbox"}, 100);
    EXPECT_TRUE(coloured.text.starts_with(summary)) << coloured.text;
    EXPECT_NE(coloured.text.find("\x1b[36m@alice\x1b[0m"), std::string::npos) << coloured.text;
    EXPECT_NE(coloured.text.find("\x1b[1mAUTHOR\x1b[0m"), std::string::npos) << coloured.text;
    // The post's own escape never reaches the terminal.
    EXPECT_EQ(coloured.text.find("\x1b[31mred"), std::string::npos);
    // Same width as the first row of the table, so the same text is expected. That row must stay
    // the 100-column one for this comparison to hold.
    const auto dumb =
        runOnTerminal(env.without("NO_COLOR").with("TERM", "dumb"), {"leads", "inbox"}, 100);
    EXPECT_EQ(dumb.text, rows.front().out);
}

// Text from outside printed for people, a summary line included, has its control characters
// replaced: a name an older build stored, a judge server's answer.
TEST(Listings, OutsideControlSequencesNeverReachTheTerminal) {
    TemporaryHome home;
    {
        // The inner block ends the store before the program opens the same home.
        LeadStore store(home.root(), LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier([] {}));
        // Holds a sequence that sets the window title, one that clears the screen, and a line
        // break that would let "forged: line" pass for a line of its own.
        savedMonitor(store, "m1", "Ops \x1b]0;owned\x07\x1b[2J\r\nforged: line");
    }
    RecordingHttpService judge;
    // The control bytes stand raw inside the JSON answer. It is passed on as text, so replacing
    // them falls to the code that prints it.
    judge.setDefault("/judge/stats", {200, "{\"note\":\"\x1b]0;owned\x07\x1b[2J\"}"});
    // Colour has to be off here: the checks below accept no escape byte at all, and colouring
    // would add some of the program's own.
    const auto env = home.programEnvironment({{"QUARRY_JUDGE_ENDPOINT", judge.url("/judge")},
                                              {"QUARRY_JUDGE_TOKEN", "tok"},
                                              {"NO_COLOR", "1"}});
    const auto list = runOnTerminal(env, {"monitor", "list"}, 100);
    EXPECT_EQ(list.status, 0);
    // The escape and bell bytes turn into one U+FFFD apiece, while the carriage return and the
    // line feed become the two blanks before "forged", which keeps the summary on one line.
    EXPECT_TRUE(list.text.starts_with("monitors: 1; m1=Ops \uFFFD]0;owned\uFFFD\uFFFD[2J  "
                                      "forged: line\n"))
        << list.text;
    const auto stats = runOnTerminal(env, {"judge", "stats"}, 100);
    EXPECT_EQ(stats.text, "{\"note\":\"\uFFFD]0;owned\uFFFD\uFFFD[2J\"}\n");
    // The exact comparisons above cover the expected part; this looks through the full output,
    // including the monitor row below the summary.
    for (const auto& text : {list.text, stats.text}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
        EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
    }
    // Through a pipe too, while the JSON stays byte for byte the record's.
    const auto piped = runQuarryctl(env, {"monitor", "list"});
    EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
    const auto json = runQuarryctl(env, {"monitor", "list", "--json"});
    EXPECT_NE(json.out.find("Ops \\u001b]0;owned\\u0007"), std::string::npos) << json.out;
}

// The job's, the health's and the help's lines are cut to a terminal's width, the lines agents
// read above them each on its own line.
TEST(Listings, OnATerminalTheJobHealthAndHelpLinesAreCutToItsWidth) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const auto now = nowSeconds();
    seedListingStore(home, now);
    // Only the part that is the same for the job at both widths, except that the 30-column row has
    // to cut its last line. The time repeats the seed's 10 minutes and 30 seconds before `now`.
    const std::string job = "run cached:search: logo\nsurface: search: logo\nphase: done\n"
                            "completedAt: " +
                            commandDateText(sinceEpoch(now - 10 * 60 - 30)) + "\n";
    // Ends with the blank line before the closing sentence, which the rows add themselves because
    // its cut depends on the width.
    const std::string health =
        "Grok health\n  monitors paused: no\n  circuit open: false\n  quota blocked: false\n"
        "  calls today: 0\n  x api reads today: 0 (~$0.00 est.)\n  harvest backend: grok\n"
        "  x api mode: disabled\n  grok available: true\n  x api available: false\n\n";
    struct Row {
        Words words;
        unsigned short columns;
        std::string out;
    };
    // At 30 columns a line keeps 29 cells and an ellipsis: "completedAt: " takes 13, which leaves
    // 16 characters of the date. In the health text the line with the read count is the only one
    // before the closing sentence that is too long, so the row swaps just that line. At 50 columns
    // the help title shrinks from 29 cells to 26, which leaves 9 for the answer.
    const std::vector<Row> rows = {
        {{"run", "get", "search: logo"},
         100,
         job + "legs: 2 done, 1 failed \u00B7 3 tool calls \u00B7 fallback used\n"
               "effort: examined 2 posts \u00B7 3 retrieval steps \u00B7 2 posts\n"
               "AUTHOR  AGE  POST\n"
               "@dana   2h   need a logo today \uFFFD[2Jplease\n"
               "@eve    -    \u6771\u4EAC logo studio\n"},
        // Each line of the job's summary is cut on its own.
        {{"run", "get", "search: logo"},
         30,
         job.substr(0, job.rfind("completedAt: ")) + "completedAt: " +
             commandDateText(sinceEpoch(now - 10 * 60 - 30)).substr(0, 16) + "\u2026\n" +
             "legs: 2 done, 1 failed \u00B7 3 to\u2026\n"
             "effort: examined 2 posts \u00B7 3 \u2026\n"
             "AUTHOR  AGE  POST\n"
             "@dana   2h   need a logo toda\u2026\n"
             "@eve    -    \u6771\u4EAC logo studio\n"},
        {{"grok", "health"},
         100,
         health + "Grok is ready: monitors search through it on their schedules.\n"},
        {{"grok", "health"},
         30,
         health.substr(0, health.find("  x api reads")) + "  x api reads today: 0 (~$0.0\u2026\n" +
             health.substr(health.find("  harvest backend")) +
             "Grok is ready: monitors searc\u2026\n"},
        // The answer is cut at the terminal's width; on a narrow terminal the title narrows for
        // the answer to keep a few words.
        {{"help", "search", "hermes"},
         100,
         "TOPIC        TITLE                          ANSWER\n"
         "mcp_install  Connect an AI agent to Quarry  An AI agent (Claude, Codex, Cursor and "
         "others) can use \u2026\n"},
        {{"help", "search", "hermes"},
         50,
         "TOPIC        TITLE                       ANSWER\n"
         "mcp_install  Connect an AI agent to Qu\u2026  An AI ag\u2026\n"},
    };
    for (const auto& row : rows) {
        // The width belongs in the trace because the same command appears more than once.
        SCOPED_TRACE(commandLabel(row.words) + " on " + std::to_string(row.columns));
        const auto run = runOnTerminal(env.with("NO_COLOR", "1"), row.words, row.columns);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.text, row.out);
    }
}

// A store shaped as a real one: post ids of 19 digits, a long monitor name, a long handle, a
// starred post beside a strong one not starred yet, a post without a time, and a run.
void seedWideStore(const TemporaryHome& home, std::int64_t now) {
    LeadStore store(home.root(), LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier([] {}));
    // Long enough that the name has to be cut in the table at 120 columns, while the summary line
    // still shows it whole from 80 columns up.
    savedMonitor(store, "monitor-designers", "Designers wanted around Berlin and Hamburg");
    // Longer than the post column at the widest terminal tested, so it is cut on each terminal and
    // whole only through a pipe.
    const std::string text = "We are a small studio looking for a freelance product designer "
                             "for a two month project, remote is fine, DM me";
    // The last two numbers come back in the feed as "12 views" and "3♥". A post seeded as a lead
    // carries the star there.
    seedLead(store, "monitor-designers",
             {"1869000000000000001", "founder_of_things", text, now - 3 * hour - 30, 12, 3},
             now - 2 * hour);
    // Caught an hour ago, its time unknown.
    const SeedPost timeless{"1869000000000000002", "bob", "anyone know a good designer?",
                            std::nullopt};
    // With no time of its own the post takes its age from when it was caught: the inbox and the
    // feed say "1h", while `leads show` says "posted: unknown" and gives "-" in its table of
    // posts.
    catchPost(store, "monitor-designers", timeless, MatchStrength::strong, now - hour);
    // Starring turns the caught post into a lead, which brings the inbox to two. It comes after
    // the catch because it refers to the stored post by id.
    ASSERT_TRUE(store.setStarred(timeless.id, sinceEpoch(now - hour)).ok());
    // As strong a match as bob's but not starred, so the feed marks it with a dot instead of a
    // star, and the account list gives carol no active lead.
    catchPost(store, "monitor-designers",
              {"1869000000000000003", "carol", "hiring a designer this week, rates welcome",
               now - 5 * 60 - 30},
              MatchStrength::strong, now - 60);
    // Fills the LAST RUN and STATUS columns of the monitor list and the one row of the run list.
    // The duplicate count is not set and shows as 0. The run's query does not appear in `monitor
    // get`, which still describes the operators as composed at run time.
    MonitorRun run{};
    run.id = "monitor-run-1869";
    run.monitorId = "monitor-designers";
    run.startedAt = sinceEpoch(now - 10 * 60 - 30);
    run.finishedAt = sinceEpoch(now - 10 * 60);
    run.status = MonitorRunStatus::succeeded;
    run.effectiveQuery =
        "(designer OR \"product designer\") (hiring OR \"looking for\") -is:retweet";
    run.newPosts = 3;
    ASSERT_TRUE(store.saveRun(run).ok());
}

// On a terminal each listing has a header row, its text at least half of the width and its
// ids whole after the text; a starred post is marked apart from a strong one; the summary is
// one line. Through a pipe every line is whole and the ids come first, as before.
TEST(Listings, OnATerminalEachListingGivesItsTextHalfTheWidthUnderAHeader) {
    TemporaryHome home;
    // Set for the pipe and the terminal alike, so the expected texts need no colour codes.
    const auto env = home.programEnvironment({{"NO_COLOR", "1"}});
    const auto now = nowSeconds();
    seedWideStore(home, now);
    // In this table 0 columns selects the pipe. That differs from the earlier width test, where 0
    // is a real terminal that reports no size.
    struct Case {
        Words words;
        unsigned short columns;
        std::string out;
    };
    // 0 columns: through a pipe.
    const std::vector<Case> cases = {
        {{"leads", "account", "list"},
         80,
         "accounts: 3\n"
         "ACCOUNT             LEADS     ARCHIVED    CONTACTS    LAST  TAGS \u00B7 NOTE\n"
         "@carol              0 active  0 archived  0 contacts  -     -\n"
         "@bob                1 active  0 archived  0 contacts  -     -\n"
         "@founder_of_things  1 active  0 archived  0 contacts  -     -\n"},
        {{"leads", "account", "list"},
         60,
         "accounts: 3\n"
         "ACCOUNT    LEADS     ARCHIVED   CONTACTS   LAST  TAGS \u00B7 NOTE\n"
         "@carol     0 active  0 archiv\u2026  0 contac\u2026  -     -\n"
         "@bob       1 active  0 archiv\u2026  0 contac\u2026  -     -\n"
         "@founder\u2026  1 active  0 archiv\u2026  0 contac\u2026  -     -\n"},
        {{"leads", "account", "list"},
         0,
         "accounts: 3\n"
         "@carol              0 active  0 archived  0 contacts  -  -\n"
         "@bob                1 active  0 archived  0 contacts  -  -\n"
         "@founder_of_things  1 active  0 archived  0 contacts  -  -\n"},
        {{"leads", "inbox"},
         80,
         "leads: 2 (2 active \u00B7 2 unreplied \u00B7 2 fresh)\n"
         "AUTHOR        AGE  POST                                      LEAD\n"
         "@bob          1h   anyone know a good designer?              1869000000000000002\n"
         "@founder_of\u2026  3h   We are a small studio looking for a fre\u2026  "
         "1869000000000000001\n"},
        {{"leads", "inbox"},
         120,
         "leads: 2 (2 active \u00B7 2 unreplied \u00B7 2 fresh)\n"
         "AUTHOR     AGE  REPLY      MONITOR     POST                                              "
         "            LEAD\n"
         "@bob       1h   unreplied  Designers\u2026  anyone know a good designer?                 "
         "                 1869000000000000002\n"
         "@founder\u2026  3h   unreplied  Designers\u2026  We are a small studio looking for a "
         "freelance product desig\u2026  1869000000000000001\n"},
        {{"leads", "inbox"},
         60,
         "leads: 2 (2 active \u00B7 2 unreplied \u00B7 2 fresh)\n"
         "AUTHOR   POST                            LEAD\n"
         "@bob     anyone know a good designer?    1869000000000000002\n"
         "@found\u2026  We are a small studio looking\u2026  1869000000000000001\n"},
        {{"leads", "inbox"},
         0,
         "leads: 2 (2 active \u00B7 2 unreplied \u00B7 2 fresh)\n"
         "1869000000000000002  @bob                1h  unreplied  Designers wanted around Berlin "
         "and Hamburg  anyone know a good designer?\n"
         "1869000000000000001  @founder_of_things  3h  unreplied  Designers wanted around Berlin "
         "and Hamburg  We are a small studio looking for a freelance product designer for a two "
         "month project, remote is fine, DM me\n"},
        {{"monitor", "feed", "monitor-designers"},
         80,
         "posts for monitor-designers: 3; postIds=1869000000000000003, 186900000000000000\u2026\n"
         "AUTHOR        AGE  POST                                      POST ID\n"
         "@carol        5m   \u2022 hiring a designer this week, rates we\u2026  "
         "1869000000000000003\n"
         "@bob          1h   \u2605 anyone know a good designer?            1869000000000000002\n"
         "@founder_of\u2026  3h   \u2605 We are a small studio looking for a f\u2026  "
         "1869000000000000001\n"},
        {{"monitor", "feed", "monitor-designers"},
         120,
         "posts for monitor-designers: 3; postIds=1869000000000000003, 1869000000000000002, "
         "1869000000000000001; unseen=3; unseen\u2026\n"
         "AUTHOR            AGE  ENGAGEMENT      POST                                              "
         "            POST ID\n"
         "@carol            5m   -\u2665 -\u21A9 - views   \u2022 hiring a designer this week, "
         "rates welcome                  1869000000000000003\n"
         "@bob              1h   -\u2665 -\u21A9 - views   \u2605 anyone know a good designer?     "
         "                           1869000000000000002\n"
         "@founder_of_thi\u2026  3h   3\u2665 -\u21A9 12 views  \u2605 We are a small studio "
         "looking for a freelance product des\u2026  1869000000000000001\n"},
        {{"monitor", "feed", "monitor-designers"},
         60,
         "posts for monitor-designers: 3; postIds=1869000000000000003\u2026\n"
         "AUTHOR   POST                            POST ID\n"
         "@carol   \u2022 hiring a designer this week\u2026  1869000000000000003\n"
         "@bob     \u2605 anyone know a good designer?  1869000000000000002\n"
         "@found\u2026  \u2605 We are a small studio looki\u2026  1869000000000000001\n"},
        {{"monitor", "feed", "monitor-designers"},
         0,
         "posts for monitor-designers: 3; postIds=1869000000000000003, 1869000000000000002, "
         "1869000000000000001; unseen=3; unseenAll=3; showing 3 of 3\n"
         "1869000000000000003  @carol              5m  \u2022  -\u2665 -\u21A9 - views   hiring a "
         "designer this week, rates welcome\n"
         "1869000000000000002  @bob                1h  \u2605  -\u2665 -\u21A9 - views   anyone "
         "know a good designer?\n"
         "1869000000000000001  @founder_of_things  3h  \u2605  3\u2665 -\u21A9 12 views  We are a "
         "small studio looking for a freelance product designer for a two month project, remote is "
         "fine, DM me\n"},
        {{"monitor", "list"},
         80,
         "monitors: 1; monitor-designers=Designers wanted around Berlin and Hamburg\n"
         "MONITOR            NAME           SCHEDULE  STATE  LAST RUN  STATUS     UNSEEN\n"
         "monitor-designers  Designers wa\u2026  manual    live   10m ago   succeeded  3 unseen\n"},
        {{"monitor", "list"},
         120,
         "monitors: 1; monitor-designers=Designers wanted around Berlin and Hamburg\n"
         "MONITOR            NAME                              SCHEDULE  STATE  LAST RUN  STATUS   "
         "  UNSEEN\n"
         "monitor-designers  Designers wanted around Berlin \u2026  manual    live   10m ago   "
         "succeeded  3 unseen\n"},
        {{"monitor", "list"},
         60,
         "monitors: 1; monitor-designers=Designers wanted around Berl\u2026\n"
         "MONITOR            NAME            SCHEDULE  STATE  UNSEEN\n"
         "monitor-designers  Designers wan\u2026  manual    live   3 unseen\n"},
        {{"monitor", "list"},
         0,
         "monitors: 1; monitor-designers=Designers wanted around Berlin and Hamburg\n"
         "monitor-designers  Designers wanted around Berlin and Hamburg  manual  live  10m ago  "
         "succeeded  3 unseen\n"},
        {{"monitor", "run", "list"},
         80,
         "runs: 1; monitor-run-1869=succeeded/new=3\n"
         "MONITOR            AGE  STATUS     NEW  DUPLICATES  RUN\n"
         "monitor-designers  10m  succeeded  3    0           monitor-run-1869\n"},
        {{"monitor", "run", "list"},
         120,
         "runs: 1; monitor-run-1869=succeeded/new=3\n"
         "MONITOR            AGE  STATUS     NEW  DUPLICATES  RUN\n"
         "monitor-designers  10m  succeeded  3    0           monitor-run-1869\n"},
        {{"monitor", "run", "list"},
         60,
         "runs: 1; monitor-run-1869=succeeded/new=3\n"
         "MONITOR    AGE  STATUS     NEW  DUPLICATES  RUN\n"
         "monitor-\u2026  10m  succeeded  3    0           monitor-run-1869\n"},
        {{"monitor", "run", "list"}, 0, "runs: 1; monitor-run-1869=succeeded/new=3\n"},
        {{"leads", "show", "1869000000000000002"},
         60,
         "bob: anyone know a good designer?\n"
         "  lead: 1869000000000000002\n"
         "  post: https://x.com/bob/status/1869000000000000002\n"
         "  posted: unknown\n"
         "  starred: 1h ago\n"
         "  state: active\n"
         "  reply: unreplied\n"
         "  tags: -\n"
         "  monitors: Designers wanted around Berlin and Hamburg\n"
         "    anyone know a good designer?\n"
         "\n"
         "account @bob\n"
         "  tags: -\n"
         "  contacts: 0\n"
         "\n"
         "posts\n"
         "  AGE  MA\u2026  POST                         POST ID\n"
         "  -    le\u2026  anyone know a good designe\u2026  1869000000000000002\n"},
        {{"leads", "show", "1869000000000000002"},
         0,
         "bob: anyone know a good designer?\n"
         "  lead: 1869000000000000002\n"
         "  post: https://x.com/bob/status/1869000000000000002\n"
         "  posted: unknown\n"
         "  starred: 1h ago\n"
         "  state: active\n"
         "  reply: unreplied\n"
         "  tags: -\n"
         "  monitors: Designers wanted around Berlin and Hamburg\n"
         "    anyone know a good designer?\n"
         "\n"
         "account @bob\n"
         "  tags: -\n"
         "  contacts: 0\n"
         "\n"
         "posts\n"
         "  1869000000000000002  -  lead  anyone know a good designer?\n"},
        {{"monitor", "get", "monitor-designers"},
         80,
         "monitor monitor-designers; revision=1; caughtPosts=3; unseen=3; recentRuns=1; l\u2026\n"
         "  name: Designers wanted around Berlin and Hamburg\n"
         "  find: widgets\n"
         "  operators: (composed from find when it runs)\n"
         "  schedule: manual\n"},
        {{"monitor", "get", "monitor-designers"},
         0,
         "monitor monitor-designers; revision=1; caughtPosts=3; unseen=3; recentRuns=1; "
         "lastRun=monitor-run-1869/succeeded/new=3\n"
         "  name: Designers wanted around Berlin and Hamburg\n"
         "  find: widgets\n"
         "  operators: (composed from find when it runs)\n"
         "  schedule: manual\n"},
    };
    // The inbox shows how the width is shared out. At 80 columns the 19-digit id, the age and the
    // gaps leave 52 cells; the post takes 40, half of the terminal, so the author is cut to 12. At
    // 60 the age column goes and the post gets 30, with 7 left for the author. At 120 the reply
    // and monitor columns return and the post has 60.
    for (const auto& c : cases) {
        SCOPED_TRACE(commandLabel(c.words) + " on " + std::to_string(c.columns));
        // A terminal run gives back a single text, whereas a piped run keeps standard output and
        // errors apart; here the listing on standard output is compared.
        const auto text = c.columns ? runOnTerminal(env, c.words, c.columns).text
                                    : runQuarryctl(env, c.words).out;
        EXPECT_EQ(text, c.out);
    }
}

// The JSON of each listing is what the program printed before listings had text bodies.
TEST(Listings, TheJSONOfEachListingIsUnchanged) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // A fixed clock for the store, so that its JSON is the same at every run.
    seedListingStore(home, 1767225600);
    // Worked out from the handle and post id as in the pipe test, since `contact history` wants
    // the account's id and not its handle.
    const std::string accountId = LeadStore::accountId(tweet({"1001", "alice", "", 0}));
    // `name` is also the file name of the golden, without its ".json", so renaming a row means
    // renaming that file.
    struct Listing {
        std::string name;
        Words words;
        // The health counters' day starts when they are first read: at the run's own time.
        bool clockTimes = false;
    };
    const std::vector<Listing> listings = {
        {"leads-inbox", {"leads", "inbox", "--json"}},
        {"leads-inbox-all", {"leads", "inbox", "--state", "all", "--reply", "unreplied", "--json"}},
        {"leads-show", {"leads", "show", "1001", "--json"}},
        {"monitor-list", {"monitor", "list", "--json"}},
        {"monitor-feed", {"monitor", "feed", "--match", "all", "--json"}},
        {"monitor-feed-m1", {"monitor", "feed", "--monitor-id", "m1", "--json"}},
        {"account-list", {"leads", "account", "list", "--json"}},
        {"contact-history", {"contact", "history", accountId, "--json"}},
        {"voice-get", {"voice", "get", "--json"}},
        {"help-search", {"help", "search", "monitor", "--json"}},
        {"run-get", {"run", "get", "search: logo", "--json"}},
        {"grok-health", {"grok", "health", "--json"}, true},
    };
    // Points into the source tree, so writing the goldens changes the checked-in files directly.
    const fs::path goldens = fs::path(QUARRY_SOURCE_DIR) / "tests/cli/Commands/goldens";
    // QUARRY_WRITE_LISTING_GOLDENS=<quarryctl> writes the goldens from that program instead.
    const char* writer = quarry::ProcessVariables::find("QUARRY_WRITE_LISTING_GOLDENS");
    for (const auto& [name, words, clockTimes] : listings) {
        // Applied when a golden is written as well as when it is compared. Masking one side alone
        // would set "TIME" against a real time and fail.
        auto comparable = [masked = clockTimes](const std::string& out) {
            return masked ? withClockTimesMasked(out) : out;
        };
        SCOPED_TRACE(name);
        const fs::path golden = goldens / (name + ".json");
        if (writer) {
            // The chosen program runs on the same seeded home and with the same words as the one
            // under test, so a difference between the two outputs comes from the programs and not
            // from the data.
            Subprocess::Options options;
            options.executable = writer;
            options.arguments = words;
            options.environment = childEnvironment(env);
            const auto result = Subprocess::run(options);
            // Checked before the file is opened, since opening it for writing empties it: a failed
            // run leaves the old golden in place. A process that ended without an exit code counts
            // as -1 and fails too.
            ASSERT_EQ(result.exit.exitCode.value_or(-1), 0) << result.standardError;
            std::ofstream(golden, std::ios::binary) << comparable(result.standardOutput);
            continue;
        }
        // Binary on both the writing and the reading side, so the comparison is made on
        // unconverted bytes.
        std::ifstream in(golden, std::ios::binary);
        // A missing golden ends the test with its path, instead of comparing the output with an
        // empty text.
        ASSERT_TRUE(in) << golden;
        const std::string expected{std::istreambuf_iterator<char>(in), {}};
        const auto run = runQuarryctl(env, words);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(comparable(run.out), expected);
        // Nor does a terminal change it.
        EXPECT_EQ(comparable(runOnTerminal(env, words, 40).text), expected);
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
