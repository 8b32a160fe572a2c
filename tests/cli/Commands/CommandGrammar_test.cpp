/*
 * Runs quarryctl as a person or script would and holds it to what it answers: status 0 for work
 * done, 1 for something not found, 2 for words it refuses. Each test but the last makes its own
 * temporary home, fills it through seedLeads and passes that home's environment to every run, so
 * no test sees another's data. Expected error texts are built by small helpers that all end in
 * usageError, and they are compared whole, so a change of wording in the program has to be made
 * here too. Where a refusal must leave no trace, a folder snapshot taken after the seeding is
 * compared with one taken after the refused runs. The last test starts no program and asks the
 * spelling matcher directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "QuarryCore/Post/TweetData.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "cli/CommandGrammar.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Two leads and the monitor that found them: what a slip in a bulk command would lose.
void seedLeads(const TemporaryHome& home, const QuarryEnvironment& env) {
    // The monitor's id comes from its name: "Designers" becomes monitor-designers, the id the
    // store call below and most tests use. A failed ASSERT leaves only this helper, not the test
    // that called it, so the test's own checks still run after it.
    ASSERT_EQ(runQuarryctl(env, {"monitor", "create", "--name", "Designers", "--find", "designers"})
                  .status,
              0);
    {
        // The posts are written straight into the store, since a real search would need the
        // network. The inner block ends this store object's life before the star commands below
        // open the same folder from a process of their own.
        LeadStore store(home.root(), LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier([] {}));
        for (const std::string id : {"10", "11"}) {
            // The post is given no time of its own, and the LeadDetail test depends on that. Both
            // texts hold "designer", so a filter on that word matches both leads.
            const auto post = TweetData::make({.postId = id,
                                               .url = "https://x.com/ann/status/" + id,
                                               .handle = "ann",
                                               .text = "need a designer"});
            // A post that was not persisted would make the star commands fail later with a less
            // telling message, so the seeding stops here. The fixed time keeps the seeded data the
            // same from run to run.
            ASSERT_TRUE(store
                            .upsertCaughtPost("monitor-designers", post, {}, MatchStrength::strong,
                                              std::nullopt, std::nullopt,
                                              Timestamp::fromSeconds(1'700'000'000))
                            .persisted());
        }
    }
    // A caught post becomes a lead only when it is starred; without this step the inbox would be
    // empty and the leads commands would have nothing to lose.
    for (const std::string id : {"10", "11"})
        ASSERT_EQ(runQuarryctl(env, {"monitor", "star", id}).status, 0);
}

// Both lines end in a newline because the result is compared with the whole of standard error: one
// extra or missing line fails the test. For the word "monitr" it gives "error: CLI_USAGE_ERROR:
// unknown command: monitr (did you mean monitor?)" and then the line saying what to run.
std::string usageError(const std::string& message, const std::string& fix) {
    return "error: CLI_USAGE_ERROR: " + message + "\n" + fix + "\n";
}
// An empty guess leaves out the bracketed part, so a case without a guess also checks that none is
// offered. The command is the one whose options were searched, which can be shorter than what was
// typed: "email smtp forget --hots x" is answered for "email smtp", in the error line and in the
// fix alike.
std::string optionError(const std::string& option, const std::string& command,
                        const std::string& guess = "") {
    return usageError("unknown option --" + option + " for " + command +
                          (guess.empty() ? "" : " (did you mean --" + guess + "?)"),
                      "run `quarryctl help " + command + "` for its options");
}
// The caller passes the fix because it depends on how far the words were understood: listFix when
// the first word is unknown, familyFix when the first word is a family and the next one is wrong.
std::string commandError(const std::string& words, const std::string& guess,
                         const std::string& fix) {
    return usageError(
        "unknown command: " + words + (guess.empty() ? "" : " (did you mean " + guess + "?)"), fix);
}
const std::string listFix = "run `quarryctl help` for the list of commands";
// Takes the first word only, so "monitor delet" leads to `quarryctl help monitor`, the place where
// the right second word is listed.
std::string familyFix(const std::string& first) {
    return "run `quarryctl help " + first + "` for its commands";
}

// A slip is refused before anything runs: exit 2, the slip named with the nearest word there
// is, and not one byte of the support folder changed (a bulk archive with a misspelt filter
// used to archive every lead).
TEST(CommandGrammar, SlipsAreUsageErrorsThatChangeNothing) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeads(home, env);
    // Taken after the seeding, since the seeding itself writes to the folder.
    const auto before = folderSnapshot(home.base());
    // Each row pairs the typed words with the whole expected standard error. An option's name ends
    // at "=", so "--schedul=daily" is reported as "schedul". An unknown command is reported ahead
    // of an unknown option: "frobnicate --json2" names only the command. Letter case counts, so
    // "leads Inbox" is refused, yet "leads inbox" is offered. A word that needs another after it
    // is answered with a full command: "monitor audit" gets "monitor audit preview", and the
    // argument "monitor-x" is left out of the message.
    const std::vector<std::pair<Words, std::string>> cases{
        {{"leads", "archive", "--filter-querry", "designer"},
         optionError("filter-querry", "leads archive", "filter-query")},
        {{"leads", "tag", "--filter-stat", "active", "--set", "x"},
         optionError("filter-stat", "leads tag", "filter-state")},
        {{"leads", "inbox", "--limt", "5"}, optionError("limt", "leads inbox", "limit")},
        {{"monitor", "list", "--bogus"}, optionError("bogus", "monitor list")},
        {{"monitor", "delete", "monitor-designers", "--jsno"},
         optionError("jsno", "monitor delete", "json")},
        {{"monitor", "create", "--name", "x", "--find", "y", "--schedul=daily"},
         optionError("schedul", "monitor create", "schedule")},
        {{"email", "smtp", "forget", "--hots", "x"}, optionError("hots", "email smtp", "host")},
        {{"monitor", "fix", "safe", "monitor-designers", "--aply"},
         optionError("aply", "monitor fix safe", "apply")},
        {{"monitr"}, commandError("monitr", "monitor", listFix)},
        {{"frobnicate", "--json2"}, commandError("frobnicate", "", listFix)},
        {{""}, commandError("", "", listFix)},
        {{"monitor", "delet", "monitor-designers"},
         commandError("monitor delet", "monitor delete", familyFix("monitor"))},
        {{"monitor", "frobnicate"}, commandError("monitor frobnicate", "", familyFix("monitor"))},
        {{"monitor", "audit", "monitor-x"},
         commandError("monitor audit", "monitor audit preview", familyFix("monitor"))},
        {{"leads", "Inbox"}, commandError("leads Inbox", "leads inbox", familyFix("leads"))},
        {{"leads", "pipeline"},
         commandError("leads pipeline", "leads pipeline audit", familyFix("leads"))},
        {{"contact", "History", "dana"},
         commandError("contact History", "contact history", familyFix("contact"))},
        {{"voice", "learn"}, commandError("voice learn", "", familyFix("voice"))},
        {{"reply", "Draft", "1789"},
         commandError("reply Draft", "reply draft", familyFix("reply"))},
        {{"identity", "Set", "alice"},
         commandError("identity Set", "identity set", familyFix("identity"))},
        {{"grok", "nope"}, commandError("grok nope", "", familyFix("grok"))},
        {{"grok", "aks", "hi"}, commandError("grok aks", "grok ask", familyFix("grok"))},
        {{"help", "topics"}, commandError("topics", "", listFix)},
    };
    for (const auto& [words, err] : cases) {
        // Every row runs against the same home, so one that did change something would show in the
        // snapshot below, though not which row it was.
        const auto run = runQuarryctl(env, words);
        EXPECT_EQ(run.status, 2) << commandLabel(words);
        EXPECT_EQ(run.out, "") << commandLabel(words);
        EXPECT_EQ(run.err, err) << commandLabel(words);
    }
    // A family's first word alone names what may follow it.
    for (const std::string first : {"run", "grok", "credentials", "judge", "dev", "backend"}) {
        // The family is known here, so this is no unknown command and carries no guess; the
        // message says that more words are needed, as in "`run` needs one of its commands after
        // it".
        const auto run = runQuarryctl(env, {first});
        EXPECT_EQ(run.status, 2) << first;
        EXPECT_EQ(run.err, usageError("`" + first + "` needs one of its commands after it",
                                      familyFix(first)));
    }
    // With "--json" the slip is the catalogued envelope on standard output.
    expectJSONFailure(env, {"leads", "inbox", "--limt", "5", "--json"}, 2, "CLI_USAGE_ERROR",
                      "unknown option --limt for leads inbox (did you mean --limit?)");
    // "--json" counts even when the command after it is not recognised, so a script still gets an
    // envelope it can parse. Only "monitr" is named, because reading stops at the first unknown
    // word and "list" is never judged.
    expectJSONFailure(env, {"--json", "monitr", "list"}, 2, "CLI_USAGE_ERROR",
                      "unknown command: monitr (did you mean monitor?)");
    // Compared before the inbox is read below, so that it covers the refused runs alone.
    EXPECT_EQ(folderSnapshot(home.base()), before);
    // Equal bytes show that nothing was written; this shows that the program itself still finds
    // both leads active. The search text below relies on the JSON having one space after the
    // colon.
    const auto inbox = runQuarryctl(env, {"leads", "inbox", "--state", "active", "--json"});
    EXPECT_EQ(inbox.status, 0);
    for (const std::string id : {"10", "11"})
        EXPECT_NE(inbox.out.find("\"id\": \"" + id + "\""), std::string::npos) << inbox.out;
}

// The options every command takes may come before its words; the answer is the same.
TEST(CommandGrammar, GlobalOptionsMayStandBeforeTheCommand) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeads(home, env);
    // Each pair holds the early form and the form it must equal. The second pair drops "--quiet"
    // and the third drops "--verbose" from the later form, so they also check that neither option
    // alters what goes to standard output.
    for (const auto& [before, after] : std::vector<std::pair<Words, Words>>{
             {{"--json", "monitor", "list"}, {"monitor", "list", "--json"}},
             {{"--json", "--quiet", "leads", "inbox"}, {"leads", "inbox", "--json"}},
             {{"--verbose", "monitor", "get", "monitor-designers"},
              {"monitor", "get", "monitor-designers"}},
         }) {
        const auto early = runQuarryctl(env, before);
        const auto late = runQuarryctl(env, after);
        EXPECT_EQ(early.status, 0) << commandLabel(before) << early.err;
        EXPECT_EQ(early.out, late.out) << commandLabel(before);
    }
    // A camel-case spelling of an option a command reads is that option.
    EXPECT_EQ(runQuarryctl(env, {"leads", "inbox", "--sourceMonitor", "monitor-designers"}).status,
              0);
}

// Ends in the same advice as optionError; only the first line differs, because here the option is
// known and its value is at fault.
std::string valueError(const std::string& message, const std::string& command) {
    return usageError(message, "run `quarryctl help " + command + "` for its options");
}

// A value the command would not store or use as given is refused with what is accepted, and
// nothing changes: no schedule stored as manual, no filter dropped, no hour 25.
TEST(CommandGrammar, BadValuesAreRefusedWithWhatIsAccepted) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeads(home, env);
    const auto before = folderSnapshot(home.base());
    const Words create{"monitor", "create", "--name", "Weekly", "--find", "designers"};
    // Adds the given words to a complete, valid create command, so the added option is the only
    // thing that can be refused. The base words stay in front, which the loop below needs when it
    // takes the command's name from the first two.
    const auto creating = [&](Words more) {
        Words words = create;
        words.insert(words.end(), more.begin(), more.end());
        return words;
    };
    // The order of these words is part of the expected text. A schedule or sort order added to the
    // program, or moved within its list, has to be changed here as well.
    const std::string schedules = "manual, every_3_hours, every_6_hours, twice_daily, daily";
    const std::string leadSorts =
        "newest_post, newest_starred, oldest_post, views, replies, likes, reposts";
    // Each row holds only the message; the loop adds the command. A value of the right kind but
    // out of range gets its bounds, while one of the wrong kind gets the kind: "--hour 25" is
    // answered with "0 to 23", "--hour nine" with "an hour". A leading minus does not turn a value
    // into an option, so "--minute -3" is judged as a minute. An option that ends the line has no
    // value to judge and is told that it needs one.
    const std::vector<std::pair<Words, std::string>> cases{
        {creating({"--schedule", "weekly"}),
         "--schedule weekly is not accepted (" + schedules + ")"},
        {creating({"--schedule"}), "--schedule needs a value (" + schedules + ")"},
        {creating({"--email-delivery", "sometimes"}),
         "--email-delivery sometimes is not accepted (digest, instant, off)"},
        {creating({"--hour", "25"}), "--hour 25 is not an hour (0 to 23)"},
        {creating({"--minute", "-3"}), "--minute -3 is not a minute (0 to 59)"},
        {creating({"--hour", "nine"}), "--hour nine is not accepted (an hour)"},
        {creating({"--timezone", "Mars/Olympus"}),
         "--timezone Mars/Olympus is not accepted (an IANA time zone, Europe/Berlin or UTC)"},
        {creating({"--notify", "maybe"}),
         "--notify maybe is not accepted (true, false, yes, no, 1, 0)"},
        {creating({"--min-likes", "5k"}), "--min-likes 5k is not accepted (a whole number)"},
        {{"monitor", "update", "monitor-designers", "--live", "perhaps"},
         "--live perhaps is not accepted (true, false, yes, no, 1, 0)"},
        {{"leads", "inbox", "--limit", "abc"}, "--limit abc is not accepted (a whole number)"},
        {{"leads", "inbox", "--posted-after", "yesterday"},
         "--posted-after yesterday is not accepted (an ISO 8601 date and time, "
         "2026-12-01T09:00:00Z)"},
        {{"leads", "inbox", "--age", "today"}, "--age today is not accepted (24h, 7d, 30d, any)"},
        {{"leads", "archive", "--filter-state", "closed"},
         "--filter-state closed is not accepted (active, archived, all)"},
        {{"leads", "inbox", "--since-hours", "soon"},
         "--since-hours soon is not accepted (a number)"},
        {{"monitor", "feed", "--match", "some"}, "--match some is not accepted (strong, all)"},
        {{"monitor", "draft", "designers", "--breadth", "wide"},
         "--breadth wide is not accepted (tight, balanced, broad)"},
        {{"run", "start", "leads", "--depth", "deeper"},
         "--depth deeper is not accepted (quick, deep)"},
        // Each listing names its own orders.
        {{"monitor", "feed", "--sort", "oldest"},
         "--sort oldest is not accepted (newest, views, reposts, likes, replies)"},
        {{"leads", "inbox", "--sort", "score"}, "--sort score is not accepted (" + leadSorts + ")"},
        {{"leads", "archive", "--filter-sort", "best"},
         "--filter-sort best is not accepted (" + leadSorts + ")"},
        {{"leads", "account", "list", "--sort", "name"},
         "--sort name is not accepted (last_seen, last_starred, last_replied, handle)"},
    };
    // Two words are enough for every row: "leads account list --sort name" is answered for "leads
    // account", and "run start leads --depth deeper" for "run start".
    for (const auto& [words, message] : cases) {
        // The command is the row the words name: "monitor create" for all the create cases.
        std::string command = words[0] + " " + words[1];
        const auto run = runQuarryctl(env, words);
        EXPECT_EQ(run.status, 2) << commandLabel(words);
        EXPECT_EQ(run.out, "") << commandLabel(words);
        EXPECT_EQ(run.err, valueError(message, command)) << commandLabel(words);
    }
    // This has to stand before the accepted commands below, which create monitors and so change
    // the folder.
    EXPECT_EQ(folderSnapshot(home.base()), before);

    // Values as the commands read them pass: any case, "-" for "_", a zone the system knows.
    const auto saved =
        runQuarryctl(env, creating({"--schedule", "Twice-Daily", "--hour", "0", "--minute", "59",
                                    "--timezone", "Europe/Berlin", "--email-delivery", "OFF"}));
    // Hour 0 and minute 59 are the ends of their ranges, so a bound that is off by one would be
    // caught here.
    EXPECT_EQ(saved.status, 0) << saved.err;
    // A difference in case or in "-" against "_" is accepted silently; a note is kept for a value
    // that is saved as something else, as with "hourly" below.
    EXPECT_EQ(saved.err, "");
    // One accepted order for each of the three listings whose bad orders were refused above, in
    // mixed case, with "-" and as written in the list.
    for (const Words& sorted : {Words{"monitor", "feed", "--sort", "Likes"},
                                Words{"leads", "inbox", "--sort", "newest-post"},
                                Words{"leads", "account", "list", "--sort", "last_seen"}}) {
        const auto run = runQuarryctl(env, sorted);
        EXPECT_EQ(run.status, 0) << commandLabel(sorted) << run.err;
    }
    // A word mapped on purpose is said, and the monitor is saved as that.
    const auto hourly = runQuarryctl(env, {"monitor", "create", "--name", "Hourly", "--find",
                                           "designers", "--schedule", "hourly", "--json"});
    EXPECT_EQ(hourly.status, 0) << hourly.err;
    // The note goes to standard error, so with "--json" standard output holds the record alone.
    EXPECT_EQ(hourly.err,
              "note: --schedule hourly is saved as every_3_hours (there is no hourly schedule)\n");
    // Reads the schedule from the record itself, so a note that was printed without the value
    // being mapped would still fail.
    EXPECT_NE(hourly.out.find("\"kind\": \"every_3_hours\""), std::string::npos) << hourly.out;
    // "--quiet" keeps to results and errors: the note is not written, the monitor still saved.
    const auto quiet = runQuarryctl(env, {"--quiet", "monitor", "create", "--name", "Quiet",
                                          "--find", "designers", "--schedule", "hourly"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    // Only the start is compared, up to the id made from the name "Quiet"; what follows the
    // semicolon is left open.
    EXPECT_TRUE(quiet.out.starts_with("monitor created: monitor-quiet;")) << quiet.out;
}

// One meaning per status: a not-found in any family is a failure, 1, said on standard error and
// never as a success line; its JSON stays the record or envelope it always was.
TEST(ExitStatus, ANotFoundFailsInEveryFamily) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeads(home, env);
    // The same word "nope" brings a different code depending on what the command looks up:
    // "monitor get" looks for a monitor, while "monitor star" and "monitor hide" look for a caught
    // post. The help topic spells out both of its lines because its advice points to the topic
    // search.
    const std::vector<std::pair<Words, std::string>> cases{
        {{"monitor", "get", "nope"}, failureText("MONITOR_NOT_FOUND", "Monitor not found: nope")},
        {{"monitor", "delete", "nope"},
         failureText("MONITOR_NOT_FOUND", "Monitor not found: nope")},
        {{"monitor", "run", "nope"}, failureText("MONITOR_NOT_FOUND", "Monitor not found: nope")},
        {{"monitor", "validate", "nope"},
         failureText("MONITOR_NOT_FOUND", "Monitor not found: nope")},
        {{"monitor", "star", "nope"}, failureText("POST_NOT_FOUND", "Caught post not found: nope")},
        {{"monitor", "hide", "nope"}, failureText("POST_NOT_FOUND", "Caught post not found: nope")},
        {{"leads", "show", "nope"}, failureText("LEAD_NOT_FOUND", "Lead not found: nope")},
        {{"leads", "archive", "nope"}, failureText("LEAD_NOT_FOUND", "Lead not found: nope")},
        {{"leads", "unarchive", "nope"}, failureText("LEAD_NOT_FOUND", "Lead not found: nope")},
        {{"leads", "tag", "nope", "--set", "x"},
         failureText("LEAD_NOT_FOUND", "Lead not found: nope")},
        {{"leads", "replied", "nope"}, failureText("LEAD_NOT_FOUND", "Lead not found: nope")},
        {{"leads", "account", "get", "nope"},
         failureText("LEAD_ACCOUNT_NOT_FOUND", "Lead account not found: nope")},
        {{"contact", "undo", "nope"}, failureText("CONTACT_NOT_FOUND", "Contact not found: nope")},
        {{"run", "get", "nope"}, failureText("RUN_NOT_FOUND", "Run not found: nope")},
        {{"audit", "--mode", "monitor", "nope"},
         failureText("MONITOR_NOT_FOUND", "Monitor not found: nope")},
        {{"help", "get", "--topic", "nope"},
         "error: HELP_TOPIC_NOT_FOUND: unknown help topic: nope\n"
         "run `quarryctl help search <words>` for the topics\n"},
    };
    for (const auto& [words, line] : cases) {
        const auto run = runQuarryctl(env, words);
        EXPECT_EQ(run.status, 1) << commandLabel(words);
        EXPECT_EQ(run.out, "") << commandLabel(words);
        // Only the end of standard error is compared, so a command may write other lines before
        // the failure.
        EXPECT_TRUE(run.err.ends_with(line)) << commandLabel(words) << run.err;
        auto json = words;
        json.push_back("--json");
        // The JSON form is checked for its status alone: asking for JSON must not turn a failure
        // into a 0.
        const auto asJSON = runQuarryctl(env, json);
        EXPECT_EQ(asJSON.status, 1) << commandLabel(json);
    }
    // Some found, some not: the found are changed and said, the rest named, status 1.
    const auto some = runQuarryctl(env, {"leads", "tag", "10", "nope", "--set", "hot", "--yes"});
    EXPECT_EQ(some.status, 1);
    // The count is of leads changed, not of ids given: two ids, one found, gives 1. The word stays
    // "leads" for a single one.
    EXPECT_EQ(some.out, "tagged 1 leads\n");
    EXPECT_EQ(some.err, failureText("LEAD_NOT_FOUND", "Lead not found: nope"));
}

// A bulk archive has a bulk undo: unarchive takes the same filters and restores only what the
// filter finds among the archived leads.
TEST(LeadUndo, UnarchiveTakesTheArchiveFilters) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeads(home, env);
    const auto archived =
        runQuarryctl(env, {"leads", "archive", "--filter-query", "designer", "--yes", "--json"});
    // Without archived leads the undo below would have nothing to restore, so the test stops here
    // if the archive failed.
    ASSERT_EQ(archived.status, 0) << archived.err;
    // No "--yes" is given although two leads change: restoring is expected to go ahead without the
    // confirmation that the archive needs.
    const auto restored = runQuarryctl(env, {"leads", "unarchive", "--filter-query", "designer"});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.out, "unarchived 2 leads\n");
    // A filter that matches nothing is answered with a count of 0 in the usual line, not with a
    // not-found error.
    const auto none = runQuarryctl(env, {"leads", "unarchive", "--filter-query", "nothing"});
    EXPECT_EQ(none.out, "unarchived 0 leads\n");
    const auto inbox = runQuarryctl(env, {"leads", "inbox", "--json"});
    for (const std::string id : {"10", "11"})
        EXPECT_NE(inbox.out.find("\"id\": \"" + id + "\""), std::string::npos) << inbox.out;
}

// A time the post never gave reads as unknown, never as "- ago".
TEST(LeadDetail, AnAbsentTimeIsSaidInWords) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeads(home, env);
    const auto shown = runQuarryctl(env, {"leads", "show", "10"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    // The seeding gives a time to the store call but none to the post, so the post's own time is
    // absent and must not be filled from the time it was caught.
    EXPECT_NE(shown.out.find("  posted: unknown\n"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("- ago"), std::string::npos) << shown.out;
}

// A hidden post has an undo of its own.
TEST(MonitorUndo, UnhideShowsAHiddenPostAgain) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeads(home, env);
    // Looks for the id with a quote on each side. The post's url also ends in the id, but there a
    // slash stands before it, so "11" inside the url does not count as a match.
    const auto feedHas = [&](const std::string& id) {
        const auto feed = runQuarryctl(env, {"monitor", "feed", "monitor-designers", "--json"});
        return feed.out.find("\"" + id + "\"") != std::string::npos;
    };
    // The post has to be visible first; otherwise its absence after the hide would prove nothing.
    ASSERT_TRUE(feedHas("11"));
    EXPECT_EQ(runQuarryctl(env, {"monitor", "hide", "11"}).out, "hidden 11\n");
    EXPECT_FALSE(feedHas("11"));
    const auto shown = runQuarryctl(env, {"monitor", "unhide", "11"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "unhidden 11\n");
    // The printed line alone would not show that the post is back, so the feed is read again.
    EXPECT_TRUE(feedHas("11"));
    const auto missing = runQuarryctl(env, {"monitor", "unhide", "nope"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, failureText("POST_NOT_FOUND", "Caught post not found: nope"));
}

// An empty result means that no word is near enough, and the error texts then leave out "did you
// mean".
TEST(CommandGrammar, TheNearestWordIsOnlyOfferedForASlip) {
    using CommandGrammar::nearest;
    // The slips cover a letter left out (limt), a word cut short by two letters (lim), two letters
    // swapped (jsno) and a letter too many (filter-querry). The last must give "filter-query"
    // although "query" is in the list too.
    const std::vector<std::string_view> options{"limit", "json", "query", "state", "filter-query"};
    EXPECT_EQ(nearest("limt", options), "limit");
    EXPECT_EQ(nearest("lim", options), "limit");
    EXPECT_EQ(nearest("jsno", options), "json");
    EXPECT_EQ(nearest("filter-querry", options), "filter-query");
    EXPECT_EQ(nearest("bogus", options), "");
    EXPECT_EQ(nearest("x", options), "");
    // With no words to choose from, even a correctly spelt one gets no offer, and the call must
    // return normally.
    EXPECT_EQ(nearest("limit", {}), "");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
