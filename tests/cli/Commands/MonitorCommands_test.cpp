#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryCore/Monitor/MonitorCreateManyResult.h"
#include "QuarryCore/Monitor/MonitorDeleteResult.h"
#include "QuarryCore/Monitor/MonitorDraftResult.h"
#include "QuarryCore/Monitor/MonitorFeedResult.h"
#include "QuarryCore/Monitor/MonitorGetResult.h"
#include "QuarryCore/Monitor/MonitorLaunchAgentResult.h"
#include "QuarryCore/Monitor/MonitorListResult.h"
#include "QuarryCore/Monitor/MonitorMutationResult.h"
#include "QuarryCore/Monitor/MonitorOperatorSuggestResult.h"
#include "QuarryCore/Monitor/MonitorPostBulkResult.h"
#include "QuarryCore/Monitor/MonitorPostMutationResult.h"
#include "QuarryCore/Monitor/MonitorScheduleResult.h"
#include "QuarryCore/Monitor/MonitorUnseenCountsResult.h"
#include "QuarryCore/Monitor/MonitorValidateResult.h"
#include "QuarryCore/Post/TweetData.h"
#include "QuarryCore/Run/MonitorRunListResult.h"
#include "QuarryCore/Workflow/MonitorAuditPreviewResult.h"
#include "QuarryCore/Workflow/MonitorFixSafeResult.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Schedule/SystemdUserUnits.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/SystemdUserTools.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using Words = std::vector<std::string>;
using Check = std::function<void(const std::string& out)>;

// One run of the program: its words, the exit status, and standard output and error exactly,
// unless `check` judges standard output instead.
struct Row {
    // The words after the program's name, passed on as separate arguments, so a blank or a line
    // break inside one needs no quoting.
    Words words;
    // The rows expect 0 for success, 1 for a request that was understood but failed, and 2 for a
    // mistake in the words or in the input file.
    int status;
    // Compared to the last byte, final newline included. It is ignored when `check` is set, and
    // such rows leave it empty.
    std::string out;
    // Compared in every row, also when `check` is set, so an empty string here demands a silent
    // standard error.
    std::string err;
    // Last and defaulted, so that a row with fixed output can leave it out of its braces.
    Check check = nullptr;
};

// Joins the words with single blanks and no quoting: good enough to find a row in a failure
// report, not for pasting into a shell.
std::string label(const Words& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// The rows share `env` and so the same home. Failures are recorded with EXPECT, so the remaining
// rows still run after one goes wrong, and those that build on it may then fail too.
void runRows(const QuarryEnvironment& env, const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        const auto run = runQuarryctl(env, row.words);
        // Names the row in failures raised inside a check as well, where the words are not at
        // hand; it ends with this turn of the loop.
        SCOPED_TRACE(label(row.words));
        EXPECT_EQ(run.status, row.status) << run.out << run.err;
        EXPECT_EQ(run.err, row.err);
        // An empty std::function is false, which is how a row without a check falls through to the
        // exact comparison.
        if (row.check)
            row.check(run.out);
        else
            EXPECT_EQ(run.out, row.out);
    }
}

// Standard output is one record of type T in the shared JSON text, and `more` holds of it.
template <class T> Check record(std::function<void(const T&)> more = nullptr) {
    // `more` is captured by value because the returned check is stored in a row and called after
    // record() has returned.
    return [more](const std::string& out) {
        const auto decoded = CoreJSON::tryDecode<T>(out);
        // A failed ASSERT returns from this lambda alone, which keeps the lines below from reading
        // an empty result; the row loop goes on.
        ASSERT_TRUE(decoded) << out;
        // Decoding alone could pass over an unknown member or different spacing. Encoding the
        // decoded value again and comparing it with the output catches both, along with a missing
        // final newline.
        EXPECT_EQ(CoreJSON::string(*decoded) + "\n", out);
        if (more) more(*decoded);
    };
}

// Standard output is {"success":false,"error":<envelope>} with this code and message.
Check jsonFailure(const std::string& code, const std::string& message) {
    // Copies code and message into the check, since callers pass temporaries that are gone by the
    // time the row runs.
    return [=](const std::string& out) {
        // Both ends are asserted first because the cut further down counts on them; a shorter
        // output would make its length wrap around.
        ASSERT_TRUE(out.starts_with("{\"success\":false,\"error\":{")) << out;
        ASSERT_TRUE(out.ends_with("}}\n")) << out;
        const auto document = json::parse(out);
        EXPECT_EQ(document.at("success"), false);
        const auto error = CoreJSON::fromValue<ErrorEnvelope>(document.at("error"));
        // The catalog fills in the rest of the envelope from the code, so a changed hint or other
        // field fails here too, not just a changed code or message.
        EXPECT_EQ(error, ErrorEnvelope::fromCatalog(code, message));
        // The prefix asserted above is 26 characters long and its last one, at index 25, opens the
        // envelope. Starting at 25 and leaving out the final brace and newline gives a length of
        // size - 25 - 2, which is size - 27.
        const std::string envelope = out.substr(25, out.size() - 27);
        EXPECT_EQ(envelope, CoreJSON::string(error));
    };
}

// For one-line output whose tail is not pinned down. The count allows a single newline, which the
// check before it puts at the end. With an empty prefix this says only that there is exactly one
// line.
Check startsWith(const std::string& prefix) {
    return [=](const std::string& out) {
        EXPECT_TRUE(out.starts_with(prefix)) << out;
        EXPECT_TRUE(out.ends_with("\n")) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    };
}

// The command words of a row's words: "monitor", "monitor get", "monitor audit preview".
std::string commandOf(const Words& words) {
    // The size test guards words[2]. `monitor audit preview x` gives three words, while a bare
    // `monitor audit` falls through and gives two.
    if (words.size() > 2 && (words[1] == "audit" || words[1] == "fix"))
        return words[0] + " " + words[1] + " " + words[2];
    // Any other command is two words, so the options and ids after them are dropped: `monitor get
    // --json` gives `monitor get`.
    if (words.size() > 1) return words[0] + " " + words[1];
    // Reached with a single word, as in the bare `monitor` row. An empty list is not allowed,
    // since words[0] is read.
    return words[0];
}

// Builds its rows from one list of words and messages, so the text form and the JSON form of a
// failure are held to the same message. None of the cases needs a saved monitor.
TEST(MonitorCommands, UsageErrorsExitTwoWithTheirMessages) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // Shared by the two `post` rows that lack the ids or everything; the unknown action `pin` has
    // a shorter message of its own.
    const std::string post =
        "usage: quarryctl monitor post --action seen|star|hide|unhide --post-id <id> [post-id ...] "
        "[--json]";
    // The position of a case matters: the JSON loop below picks cases by index, so a new one
    // belongs at the end or the indexes must move with it. Not all messages are usage lines, but a
    // missing audit or a refused model exits 2 just the same.
    const std::vector<std::pair<Words, std::string>> cases{
        {{"monitor"},
         "usage: quarryctl monitor <draft|create|get|templates|list|update|delete|run|feed|post|"
         "seen|star|hide|unseen|operators|schedule|launchd> ..."},
        {{"monitor", "draft", " ", "  "},
         "usage: quarryctl monitor draft <plain-language intent> [--breadth tight|balanced|broad] "
         "[--json]"},
        // The find text is the second positional, never the first.
        {{"monitor", "create", "--name", "n", "intent"},
         "usage: quarryctl monitor create --name <name> --find <plain-language intent> "
         "[--email-delivery digest|instant|off] [--json]"},
        {{"monitor", "get"}, "usage: quarryctl monitor get <monitor-id> [--json]"},
        {{"monitor", "update", "--name", "n"},
         "usage: quarryctl monitor update <monitor-id> [--name n] [--find text] "
         "[--operators q|--clear-operators] [--email-delivery digest|instant|off] [--live false] "
         "[--json]"},
        {{"monitor", "delete"}, "usage: quarryctl monitor delete <monitor-id> [--json]"},
        {{"monitor", "run", "--model", "grok-build"},
         "usage: quarryctl monitor run <monitor-id>|list [--json]"},
        {{"monitor", "seen"}, "usage: quarryctl monitor seen <post-id> [post-id ...] [--json]"},
        {{"monitor", "star"}, "usage: quarryctl monitor star <post-id> [--json]"},
        {{"monitor", "hide"}, "usage: quarryctl monitor hide <post-id> [--json]"},
        {{"monitor", "post", "--action", "star"}, post},
        {{"monitor", "post"}, post},
        {{"monitor", "post", "pin", "10"}, "usage: action must be seen, star, hide, or unhide"},
        {{"monitor", "operators", "--model", "grok-build"},
         "usage: quarryctl monitor operators --find <plain-language intent> [--json]"},
        {{"monitor", "validate"},
         "usage: quarryctl monitor validate <monitor-id> | --find <text> [--name n] [--template "
         "id] "
         "[--json]"},
        {{"monitor", "validate", "--find", " \n "},
         "usage: quarryctl monitor validate <monitor-id> | --find <text> [--name n] [--template "
         "id] "
         "[--json]"},
        {{"monitor", "eval", "monitor-x"},
         "usage: quarryctl monitor eval <monitor-id> <manual-pull.csv>"},
        {{"monitor", "eval", "monitor-x", "pull.csv"},
         "no RunAudit found for monitor monitor-x in " + (home.root() / "Logs" / "runs").string()},
        {{"monitor", "audit", "preview"},
         "usage: quarryctl monitor audit preview <monitor-id> [--json]"},
        {{"monitor", "fix", "safe", "monitor-x", "--issue-code", " , "},
         "usage: quarryctl monitor fix safe <monitor-id> --issue-code <code> [--issue-code code] "
         "[--apply] [--json]"},
        // A model goes onto the Grok command line: only a plain id is let through.
        {{"monitor", "run", "monitor-x", "--model", "-o/tmp/x"},
         std::string(GrokModelId::refusalMessage)},
        {{"monitor", "schedule", "fire-due", "--model=grok build"},
         std::string(GrokModelId::refusalMessage)},
        {{"monitor", "operators", "--find", "designers", "--model", "\"x\""},
         std::string(GrokModelId::refusalMessage)},
        {{"monitor", "launchd", "print", "--model", "-x"},
         std::string(GrokModelId::refusalMessage)},
    };
    // In the text form a case expects status 2, an empty standard output and the failure text for
    // its command. For `monitor audit preview` commandOf supplies all three words, for `monitor
    // get` two.
    std::vector<Row> rows;
    for (const auto& [words, message] : cases)
        rows.push_back({words, 2, "", usageFailure(message, commandOf(words))});
    // With --json the same failures are one object on standard output and nothing on standard
    // error.
    for (std::size_t i : {1u, 13u, 14u}) {
        // Counting from zero, 1 is the blank draft, 13 is `operators` with just a model and 14 is
        // the bare `validate`. The words are copied because the list is const and --json has to be
        // added.
        auto words = cases[i].first;
        words.push_back("--json");
        rows.push_back({words, 2, "", "", jsonFailure("CLI_USAGE_ERROR", cases[i].second)});
    }
    // A fixed usage line is the envelope with "--json" too.
    rows.push_back({{"monitor", "create-many", "--json"},
                    2,
                    usageEnvelope("usage: quarryctl monitor create-many --file monitors.json "
                                  "[--dry-run] [--json]"),
                    ""});
    // The path is relative and names no file; the message repeats it as it was typed.
    rows.push_back({{"monitor", "create-many", "--file", "missing.json", "--json"},
                    2,
                    usageEnvelope("could not read monitor create-many payload from missing.json"),
                    ""});
    runRows(env, rows);
}

// Seeds caught posts 10, 11 and 12 of a monitor in the store the program reads.
void seedCaughtPosts(const std::filesystem::path& root, const std::string& monitorId) {
    // Writes through the store class in the test's own process, with an empty hook and a notifier
    // that does nothing. It must get the same root the program uses, or the commands would find no
    // posts.
    LeadStore store(root, LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier([] {}));
    // The explicit std::string matters: the list holds plain character pointers, and the address
    // below is made by adding the id to a literal.
    for (const std::string id : {"10", "11", "12"}) {
        const auto post = TweetData::make(
            {.postId = id, .url = "https://x.com/ann/status/" + id, .handle = "ann", .text = "t"});
        // A failed ASSERT here leaves this helper but not the calling test, which then fails at
        // its first count of unseen posts.
        ASSERT_TRUE(store
                        .upsertCaughtPost(monitorId, post, {}, MatchStrength::strong, std::nullopt,
                                          std::nullopt, Timestamp::fromSeconds(1'700'000'000))
                        .persisted());
    }
}

// Takes two monitors through their life in one home. The ids come from the names, in lower case
// after `monitor-`, and later rows address the monitors by them.
TEST(MonitorCommands, MonitorsAreCreatedReadUpdatedAndDeleted) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // The part of the summary that follows the revision, with the defaults of a create that gives
    // just a name and a find text.
    const std::string designers =
        "; name=Designers; live=true; schedule=manual; operators=runtime-composed; notify=true; "
        "email=digest";
    // Order carries the meaning. Two creates succeed and two are refused, so the list holds 2. The
    // update then moves monitor-designers from revision 1 to 2, which makes the later update that
    // expects revision 1 a conflict. monitor-founders is deleted once, so deleting it again finds
    // nothing.
    runRows(env,
            {
                {{"monitor", "list"}, 0, "monitors: 0; none\n", ""},
                {{"monitor", "create", "--name", "Designers", "--find", "hiring designers"},
                 0,
                 "monitor created: monitor-designers; revision=1" + designers + "; write=created\n",
                 ""},
                // No schedule or filter option: a manual schedule and English original posts.
                {{"monitor", "create", "Founders", "founders hiring", "--notify", "NO", "--json"},
                 0,
                 "",
                 "",
                 record<MonitorMutationResult>([](const MonitorMutationResult& r) {
                     EXPECT_TRUE(r.persisted);
                     EXPECT_EQ(r.monitor.id, "monitor-founders");
                     // Without --name and --find the first positional word is the name and the
                     // second the find text.
                     EXPECT_EQ(r.monitor.find, "founders hiring");
                     EXPECT_EQ(r.monitor.schedule.kind, MonitorScheduleKind::manual);
                     EXPECT_EQ(r.monitor.filters.language, "en");
                     EXPECT_EQ(r.monitor.filters.tweetType, TweetType::original);
                     // The option was given as `NO`, so the value is read without regard to case.
                     EXPECT_FALSE(r.monitor.notify);
                 })},
                // Blocked by validation: not saved, so not "created".
                // A blank name is as missing as none: a slip in the words.
                {{"monitor", "create", "--name", " ", "--find", "designers"},
                 2,
                 "",
                 usageFailure("--name is empty; give the monitor its name", "monitor create")},
                {{"monitor", "create", "--template", "nope", "--name", "x"},
                 1,
                 "",
                 failureText("MONITOR_TEMPLATE_NOT_FOUND", "Monitor template not found: nope")},
                {{"monitor", "list", "--json"},
                 0,
                 "",
                 "",
                 record<MonitorListResult>(
                     [](const MonitorListResult& r) { EXPECT_EQ(r.monitors.size(), 2u); })},
                {{"monitor", "get", "--monitor-id", "monitor-designers", "--json"},
                 0,
                 "",
                 "",
                 record<MonitorGetResult>([](const MonitorGetResult& r) { EXPECT_TRUE(r.found); })},
                {{"monitor", "get", "monitor-designers"},
                 0,
                 "monitor monitor-designers; revision=1; caughtPosts=0; unseen=0; recentRuns=0; "
                 "lastRun=none\n  name: Designers\n  find: hiring designers\n  operators: "
                 "(composed from find when it runs)\n  schedule: manual\n",
                 ""},
                {{"monitor", "get", "missing"},
                 1,
                 "",
                 failureText("MONITOR_NOT_FOUND", "Monitor not found: missing")},
                {{"monitor", "get", "--id", "missing", "--json"},
                 1,
                 "",
                 "",
                 jsonFailure("MONITOR_NOT_FOUND", "Monitor not found: missing")},
                // A feed of a monitor that is not there is not an empty feed.
                {{"monitor", "feed", "--monitor-id", "monitor-nope"},
                 1,
                 "",
                 failureText("MONITOR_NOT_FOUND", "Monitor not found: monitor-nope")},
                {{"monitor", "feed", "monitor-nope", "--json"},
                 1,
                 "",
                 "",
                 jsonFailure("MONITOR_NOT_FOUND", "Monitor not found: monitor-nope")},
                {{"monitor", "update", "missing", "--name", "x"},
                 1,
                 "",
                 failureText("MONITOR_NOT_FOUND", "Monitor not found: missing")},
                {{"monitor", "update", "monitor-designers", "--live", "false"},
                 0,
                 "monitor updated: monitor-designers; revision=2; name=Designers; live=false; "
                 "schedule=manual; operators=runtime-composed; notify=true; email=digest; "
                 "write=updated\n",
                 ""},
                {{"monitor", "update", "monitor-designers", "--expected-revision", "1", "--json"},
                 1,
                 "",
                 "",
                 record<MonitorMutationResult>([](const MonitorMutationResult& r) {
                     // The row before left the monitor at revision 2, so an expected 1 is out of
                     // date. The failure comes back as the mutation record on standard output with
                     // status 1, not in the general failure envelope that `get` uses.
                     EXPECT_FALSE(r.persisted);
                     ASSERT_TRUE(r.error);
                     EXPECT_EQ(r.error->code, "MONITOR_VERSION_CONFLICT");
                 })},
                // Nothing to delete is a failure: not found, on standard error.
                {{"monitor", "delete", "nobody"},
                 1,
                 "",
                 failureText("MONITOR_NOT_FOUND", "Monitor not found: nobody")},
                // Off a terminal a deletion goes on only with --yes.
                {{"monitor", "delete", "monitor-founders", "--yes", "--json"},
                 0,
                 "",
                 "",
                 record<MonitorDeleteResult>(
                     [](const MonitorDeleteResult& r) { EXPECT_TRUE(r.deleted); })},
                // Deleted once already: not found the second time.
                {{"monitor", "delete", "monitor-founders"},
                 1,
                 "",
                 failureText("MONITOR_NOT_FOUND", "Monitor not found: monitor-founders")},
            });
}

// Follows three posts through seen, starred and hidden; the feeds at the end show the sum of the
// rows before them.
TEST(MonitorCommands, CaughtPostsAreMarkedStarredAndHidden) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    ASSERT_EQ(runQuarryctl(env, {"monitor", "create", "Designers", "hiring designers"}).status, 0);
    // Needs the monitor to be there first: its id is the one the create above derived from the
    // name.
    seedCaughtPosts(home.root(), "monitor-designers");
    // The positional `10,11` matches no post and still exits 0 with a count of 0. The next row
    // splits the option's value and takes the extra word as well, which makes 10, 11 and 12, so 3.
    runRows(
        env,
        {
            {{"monitor", "unseen"}, 0, "unseen: All=3; monitor-designers=3\n", ""},
            // A positional is one id as it stands; only the option's value is a comma list.
            {{"monitor", "seen", "10,11"}, 0, "seen: 0\n", ""},
            {{"monitor", "seen", "--post-id", "10,11", "12"}, 0, "seen: 3\n", ""},
            {{"monitor", "unseen", "--json"},
             0,
             "",
             "",
             record<MonitorUnseenCountsResult>(
                 [](const MonitorUnseenCountsResult& r) { EXPECT_EQ(r.all, 0); })},
            {{"monitor", "star", "10"}, 0, "starred 10\n", ""},
            {{"monitor", "star", "999"},
             1,
             "",
             failureText("POST_NOT_FOUND", "Caught post not found: 999")},
            // The same envelope as the text form and the MCP tool, not an empty record.
            {{"monitor", "hide", "--post-id", "999", "--json"},
             1,
             "",
             "",
             jsonFailure("POST_NOT_FOUND", "Caught post not found: 999")},
            {{"monitor", "post", "--action", "star", "--post-id", "10", "11", "12", "--json"},
             0,
             "",
             "",
             record<MonitorPostBulkResult>([](const MonitorPostBulkResult& r) {
                 // Three posts were starred, yet the reply of a bulk action lists no posts.
                 EXPECT_TRUE(r.posts.empty());
                 EXPECT_FALSE(r.error);
             })},
            {{"monitor", "post", "hide", "11", "12"}, 0, "hidden 2\n", ""},
            // The list stops at the unknown id; the ids before it stay changed.
            {{"monitor", "post", "unhide", "11", "999", "12"},
             1,
             "",
             failureText("POST_NOT_FOUND", "Caught post not found: 999")},
            {{"monitor", "post", "SEEN", "--post-id", "10"}, 0, "seen: 1\n", ""},
            {{"monitor", "feed", "--monitor-id", "monitor-designers", "--sort", "views"},
             0,
             "",
             "",
             [](const std::string& out) {
                 // 11 and 12 were hidden, and the unhide that stopped at 999 brought back 11
                 // alone. So 10 and 11 are shown, 12 is not, and nothing is unseen because all
                 // three were marked earlier.
                 EXPECT_EQ(summaryLine(out), "posts for monitor-designers: 2; postIds=10, 11; "
                                             "unseen=0; unseenAll=0; showing 2 of 2\n");
             }},
            {{"monitor", "feed", "--match", "ALL", "--include-hidden", "--limit", "1", "--json"},
             0,
             "",
             "",
             record<MonitorFeedResult>([](const MonitorFeedResult& r) {
                 // The limit cuts the cards to one, while the total counts what is there before
                 // the cut: with hidden posts included that is 10, 11 and 12.
                 EXPECT_EQ(r.cards.size(), 1u);
                 EXPECT_EQ(r.page.totalAvailable, 3);
             })},
        });
}

// Covers the commands that draft, check, run or repair a monitor. One saved monitor serves them
// all, and it stays unchanged until the first fix with --apply.
TEST(MonitorCommands, RunsSchedulesValidationAuditsAndFixes) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // The empty --language= removes the language filter that a create otherwise sets to `en`. That
    // gives the fix rows at the end something to repair.
    ASSERT_EQ(
        runQuarryctl(env, {"monitor", "create", "Designers", "hiring designers", "--language="})
            .status,
        0);
    // The fix rows must stay in this order. The dry run reports the language fix without saving
    // it, the first --apply saves it, and the second --apply finds nothing left and prints an
    // empty list with status 0.
    runRows(
        env,
        {
            {{"monitor", "templates"}, 0, "", "", startsWith("monitor templates: 6; ")},
            // Without --find the positional words are the intent.
            {{"monitor", "draft", "founders", "hiring", "designers", "--breadth", "TIGHT"},
             0,
             "",
             "",
             [](const std::string& out) {
                 // The positional words are joined with blanks into the find text, and the
                 // suggested name is that text with its words capitalised. The upper-case `TIGHT`
                 // is accepted as a breadth.
                 EXPECT_TRUE(out.starts_with("monitor draft: Founders Hiring Designers; "
                                             "find=founders hiring designers; "))
                     << out;
                 // The whole draft, then the one command that makes it as drafted.
                 EXPECT_NE(out.find("\n  schedule: daily at 07:00 ("), std::string::npos) << out;
                 // Name, find text and operators stand in single quotes, so the command can be
                 // pasted into a shell although they contain blanks.
                 EXPECT_NE(out.find(")\ncreate it with:\n  "
                                    "quarryctl monitor create --name 'Founders Hiring Designers' "
                                    "--find 'founders hiring designers' --operators '"),
                           std::string::npos)
                     << out;
             }},
            {{"monitor", "draft", "--find", "founders hiring", "--schedule", "manual", "--json"},
             0,
             "",
             "",
             record<MonitorDraftResult>([](const MonitorDraftResult& r) {
                 // The explicit `--schedule manual` replaces the daily time that the text draft
                 // above gets when it names no schedule.
                 EXPECT_TRUE(r.success);
                 ASSERT_TRUE(r.createRequest);
                 EXPECT_EQ(r.createRequest->find, "founders hiring");
                 EXPECT_EQ(r.createRequest->schedule.kind, MonitorScheduleKind::manual);
             })},
            // No Grok CLI here: the failure exits 1 and tells the query built locally. A usable
            // filter option replaces the default filters whole, so no language is asked for.
            {{"monitor", "operators", "founders hiring designers", "--min-likes", "5"},
             1,
             "",
             failureText("GROK_NOT_INSTALLED",
                         "Install the Grok CLI with `curl -fsSL https://x.ai/cli/install.sh | "
                         "bash`. The query built without Grok: founders hiring designers "
                         "-is:retweet -is:reply min_faves:5")},
            {{"monitor", "operators", "--find", "founders", "--json"},
             1,
             "",
             "",
             record<MonitorOperatorSuggestResult>([](const MonitorOperatorSuggestResult& r) {
                 // With --json the failure stays inside the suggestion record, so standard error
                 // is empty and the status alone repeats that it failed.
                 EXPECT_FALSE(r.success);
                 ASSERT_TRUE(r.error);
                 EXPECT_EQ(r.error->code, "GROK_NOT_INSTALLED");
             })},
            {{"monitor", "run", "list"}, 0, "runs: none\n", ""},
            {{"monitor", "run", "list", "--monitor-id", "monitor-designers", "--json"},
             0,
             "",
             "",
             record<MonitorRunListResult>(
                 [](const MonitorRunListResult& r) { EXPECT_TRUE(r.runs.empty()); })},
            {{"monitor", "run", "list", "monitor-designers"},
             0,
             "runs for monitor-designers: none\n",
             ""},
            // No summary of a run that failed: why it failed, on standard error.
            {{"monitor", "run", "missing"},
             1,
             "",
             failureText("MONITOR_NOT_FOUND", "Monitor not found: missing")},
            {{"monitor", "schedule"}, 0, "", "", startsWith("")},
            {{"monitor", "schedule", "fire-due", "--stagger-seconds", "-5", "--json"},
             0,
             "",
             "",
             record<MonitorScheduleResult>([](const MonitorScheduleResult& r) {
                 // A negative stagger is not refused: the pass runs and succeeds. The one saved
                 // monitor has a manual schedule.
                 EXPECT_TRUE(r.success);
                 EXPECT_EQ(r.operation, MonitorScheduleAction::fireDue);
             })},
            {{"monitor", "validate", "--find", "founders hiring designers"},
             0,
             "valid=true; blocking=0\n",
             ""},
            // The verdict is printed before the exit status says invalid.
            {{"monitor", "validate", "--find", "designers", "--template", "nope", "--json"},
             1,
             "",
             "",
             record<MonitorValidateResult>([](const MonitorValidateResult& r) {
                 // An unknown template counts here as one blocking issue in the verdict, whereas a
                 // create with it fails with MONITOR_TEMPLATE_NOT_FOUND.
                 EXPECT_FALSE(r.valid);
                 EXPECT_EQ(r.blockingIssuesCount, 1);
             })},
            {{"monitor", "validate", "--find", "designers", "--name", " "},
             1,
             "valid=false; blocking=1\n",
             ""},
            // A saved monitor is validated as stored, whatever else is given.
            {{"monitor", "validate", "monitor-designers", "--find", " "},
             0,
             "valid=true; blocking=0\n",
             ""},
            {{"monitor", "validate", "--monitor-id", "missing"},
             1,
             "",
             failureText("MONITOR_NOT_FOUND", "Monitor not found: missing")},
            {{"monitor", "audit", "preview", "monitor-designers", "--json"},
             0,
             "",
             "",
             record<MonitorAuditPreviewResult>(
                 [](const MonitorAuditPreviewResult& r) { EXPECT_TRUE(r.found); })},
            {{"monitor", "audit", "preview", "--monitor-id", "monitor-designers"},
             0,
             "",
             "",
             startsWith("findings=")},
            {{"monitor", "audit", "preview", "missing", "--json"},
             1,
             "",
             "",
             jsonFailure("MONITOR_NOT_FOUND", "Monitor not found: missing")},
            {{"monitor", "fix", "safe", "missing", "--issue-code", "X"},
             1,
             "",
             failureText("MONITOR_NOT_FOUND", "Monitor not found: missing")},
            // A repeated option keeps its last value; a dry run changes nothing.
            {{"monitor", "fix", "safe", "monitor-designers", "--issue-code", "MONITOR_X",
              "--issue-code", "MONITOR_LANGUAGE_FILTER_MISSING,MONITOR_SCHEDULE_DEFAULT_MANUAL"},
             0,
             "dryRun=true; applied=MONITOR_LANGUAGE_FILTER_MISSING\n",
             ""},
            {{"monitor", "fix", "safe", "monitor-designers", "--issue-code",
              "MONITOR_LANGUAGE_FILTER_MISSING", "--json", "--apply"},
             0,
             "",
             "",
             record<MonitorFixSafeResult>([](const MonitorFixSafeResult& r) {
                 // The dry run before this left the filter missing, so there is still something to
                 // apply. The result now says that it was saved and names the one code.
                 EXPECT_FALSE(r.dryRun);
                 EXPECT_TRUE(r.persisted);
                 EXPECT_EQ(r.applied, std::vector<std::string>{"MONITOR_LANGUAGE_FILTER_MISSING"});
             })},
            {{"monitor", "fix", "safe", "monitor-designers", "--issue-code",
              "MONITOR_LANGUAGE_FILTER_MISSING", "--apply"},
             0,
             "dryRun=false; applied=\n",
             ""},
        });
}

// Blocks the store's lock and checks that a write reports the reason and exits 1, in the text form
// and in JSON.
TEST(MonitorCommands, WritesThatCannotBeSavedExitOne) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // Has to come before the lock is blocked, since it is a write itself. The empty language
    // leaves an issue for the fix row, which would otherwise have nothing to save.
    ASSERT_EQ(
        runQuarryctl(env, {"monitor", "create", "Designers", "hiring designers", "--language="})
            .status,
        0);
    // A folder where the store's lock file belongs: reads still work, every write fails.
    const auto lock = home.root() / "Monitors" / ".monitor-store.lock";
    // The create may have left a regular file at this path, and create_directories cannot put a
    // folder over it, so it is removed first. Removing a path that is not there does no harm.
    std::filesystem::remove(lock);
    std::filesystem::create_directories(lock);
    // The path at fault is named.
    const std::string locked = failureText(
        "STORAGE_LOCK_FAILED",
        "Could not acquire monitor-store write lock: Is a directory (" + lock.string() + ")");
    runRows(env,
            {
                // Nothing saved is never "updated" or "created": the reason goes to standard error.
                {{"monitor", "update", "monitor-designers", "--name", "Renamed"}, 1, "", locked},
                {{"monitor", "create", "Writers", "hiring writers"}, 1, "", locked},
                {{"monitor", "create", "Writers", "hiring writers", "--json"},
                 1,
                 "",
                 "",
                 record<MonitorMutationResult>([](const MonitorMutationResult& r) {
                     // The JSON form carries the same error in the record on standard output,
                     // which is why this row expects an empty standard error where its neighbours
                     // expect `locked`.
                     EXPECT_FALSE(r.persisted);
                     EXPECT_EQ(r.created, false);
                     ASSERT_TRUE(r.error);
                     EXPECT_EQ(r.error->code, "STORAGE_LOCK_FAILED");
                 })},
                {{"monitor", "fix", "safe", "monitor-designers", "--issue-code",
                  "MONITOR_LANGUAGE_FILTER_MISSING", "--apply"},
                 1,
                 "",
                 // The result has no error field: the reason it was not saved goes beside it.
                 locked},
            });
}

// Starts from a store file that is not valid JSON and checks that a create neither claims success
// nor writes over it.
TEST(MonitorCommands, ACreateWhileTheStoreNeedsRecoveryIsNoCreate) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const auto file = home.root() / "Monitors" / "monitor-store.json";
    // Opening an output stream does not create folders, and no command has run yet to make this
    // one.
    std::filesystem::create_directories(file.parent_path());
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // program starts.
    std::ofstream(file) << "{ damaged";
    const auto text = runQuarryctl(env, {"monitor", "create", "Designers", "hiring designers"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "");
    // Pins the code and leaves the message after it open.
    EXPECT_TRUE(text.err.starts_with("error: STORAGE_NEEDS_RECOVERY: ")) << text.err;
    const auto json =
        runQuarryctl(env, {"monitor", "create", "Designers", "hiring designers", "--json"});
    EXPECT_EQ(json.status, 1);
    // decode is used instead of the record check, so the spacing of the output is not compared
    // here.
    const auto result = CoreJSON::decode<MonitorMutationResult>(json.out);
    EXPECT_FALSE(result.persisted);
    EXPECT_EQ(result.created, false);
    EXPECT_EQ(result.error->code, "STORAGE_NEEDS_RECOVERY");
    // The damaged store is left as it was.
    std::ifstream in(file);
    // Read after both runs, so neither the text nor the JSON create may have repaired or replaced
    // it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{ damaged");
}

// Tries names that could break out of a line or steer a terminal, on create and on update, then
// checks that the list shows the one good monitor.
TEST(MonitorCommands, NamesWithControlCharactersOrOverTheBoundAreRefused) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // A name and the error code it must give. The first would start a new header line in a mail,
    // the second sets a terminal's title, and the third has 101 characters, which is over the
    // length allowed.
    struct Case {
        std::string name, code;
    } cases[] = {
        {"Leads\r\nBcc: everyone@example.com", "MONITOR_NAME_INVALID"},
        {"Ops \x1b]0;owned\x07", "MONITOR_NAME_INVALID"},
        {std::string(101, 'n'), "MONITOR_NAME_TOO_LONG"},
    };
    for (const auto& c : cases) {
        // Traces the code and not the name, whose raw control characters would otherwise end up in
        // the test's own report.
        SCOPED_TRACE(c.code);
        const auto run = runQuarryctl(env, {"monitor", "create", c.name, "hiring designers"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // The message starts by naming the field, and what follows differs from case to case.
        EXPECT_TRUE(run.err.starts_with("error: " + c.code + ": name ")) << run.err;
        // No control character of the name reaches the terminal.
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    }
    // The update below needs a monitor with a valid name. The refused creates saved nothing, as
    // the count of 1 at the end shows.
    ASSERT_EQ(runQuarryctl(env, {"monitor", "create", "Designers", "hiring designers"}).status, 0);
    const auto renamed =
        runQuarryctl(env, {"monitor", "update", "monitor-designers", "--name", "A\nB", "--json"});
    EXPECT_EQ(renamed.status, 1);
    EXPECT_EQ(CoreJSON::decode<MonitorMutationResult>(renamed.out).error->code,
              "MONITOR_NAME_INVALID");
    // The expected line is 41 characters long with its newline: 13 for the count, 17 for the id, 1
    // for the equals sign, 9 for the name and 1 for the line end. A name changed to `A` and `B` on
    // two lines would differ within that stretch.
    EXPECT_EQ(runQuarryctl(env, {"monitor", "list"}).out.substr(0, 41),
              "monitors: 1; monitor-designers=Designers\n");
}

// Feeds batch files to create-many: a dry run, a batch with one bad entry and two payloads that
// cannot be read.
TEST(MonitorCommands, CreateManyReadsABatchFile) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // Writes beside the program's data, in the base folder, and returns the full path, which the
    // failure messages must repeat as given.
    auto write = [&](const std::string& name, const std::string& text) {
        const auto path = home.base() / name;
        std::ofstream(path) << text;
        return path.string();
    };
    // A complete entry. Together with the blank one below it makes up the mixed batch.
    const std::string one =
        R"({"name":"Designers","find":"hiring designers","filters":{"tweetType":"original","excludeWords":[]},"schedule":{"kind":"manual","timezoneIdentifier":"UTC"},"notify":true})";
    // Differs in having a blank name, which fails this entry but not its neighbour.
    const std::string blank =
        R"({"name":" ","find":"x","filters":{"tweetType":"original","excludeWords":[]},"schedule":{"kind":"manual","timezoneIdentifier":"UTC"},"notify":true})";
    // The file itself says `dryRun` false. The row that adds --dry-run must still report a dry
    // run, and the empty list after it proves that the option won.
    const auto good = write("good.json", R"({"dryRun":false,"monitors":[)" + one + "]}");
    const auto mixed =
        write("mixed.json", R"({"dryRun":false,"monitors":[)" + one + "," + blank + "]}");
    // Leaves out `dryRun`, which makes the payload unreadable and the status 2; it is not taken as
    // false.
    const auto noDryRun = write("no-dry-run.json", R"({"monitors":[)" + one + "]}");
    // A lone opening brace is no JSON document, and it gives the same message as a document with a
    // member missing.
    const auto notJSON = write("broken.json", "{");
    runRows(env, {
                     {{"monitor", "create-many", good, "--dry-run"},
                      0,
                      "monitor create-many: dryRun=true success=1 failure=0\n",
                      ""},
                     {{"monitor", "list"}, 0, "monitors: 0; none\n", ""},
                     {{"monitor", "create-many", "--file", mixed},
                      1,
                      "monitor create-many: dryRun=false success=1 failure=1\n",
                      ""},
                     {{"monitor", "create-many", "--file", mixed, "--json"},
                      1,
                      "",
                      "",
                      record<MonitorCreateManyResult>([](const MonitorCreateManyResult& r) {
                          // This is the second run of the mixed batch in the same home. It still
                          // counts one success, so an entry whose name was saved before is not a
                          // failure.
                          EXPECT_FALSE(r.dryRun);
                          EXPECT_EQ(r.successCount, 1);
                          EXPECT_EQ(r.failureCount, 1);
                      })},
                     {{"monitor", "create-many", "--file", noDryRun},
                      2,
                      "",
                      usageFailure("could not read monitor create-many payload from " + noDryRun,
                                   "monitor create-many")},
                     {{"monitor", "create-many", notJSON},
                      2,
                      "",
                      usageFailure("could not read monitor create-many payload from " + notJSON,
                                   "monitor create-many")},
                 });
}

// Takes the runner's units through print, install, status and removal in one home, with a
// systemctl that logs its calls. The status rows depend on the install and the removal before
// them.
TEST(MonitorCommands, LaunchdShowsInstallsAndRemovesTheRunnerAgent) {
    TemporaryHome home;
    const auto env = withRecordingSystemctl(home, home.programEnvironment());
    const std::string agents = (home.base() / "agents").string();
    const std::string logs = (home.base() / "logs").string();
    const std::string plist = agents + "/com.quarry.monitor-runner.service";
    // Keeps the units and logs inside the test's folders and names an executable that exists on
    // the machine.
    const Words where{"--launch-agents-dir", agents, "--log-dir", logs, "--qry-path", "/bin/true"};
    // Puts the command in front and the folder options behind, so an action lands straight after
    // `launchd`. The words are taken by value and can be changed freely; an empty list gives the
    // command without an action, which answers like `status`.
    auto with = [&](Words words) {
        words.insert(words.begin(), {"monitor", "launchd"});
        words.insert(words.end(), where.begin(), where.end());
        return words;
    };
    // The folder named takes the units.
    const std::string& units = agents;
    // A regular file where the agents' folder would go: nothing can be installed there.
    std::ofstream(home.base() / "plain-file") << "x";
    // The path runs through a regular file, so creating the folder fails with `Not a directory`.
    const std::string blocked = (home.base() / "plain-file" / "agents").string();
    // Nothing is installed for the first three rows. The install then makes status report an
    // active timer, and the removal takes it back to `installed: false`.
    runRows(
        env,
        {
            {with({}), 0,
             "background runner not installed\nunit: " + plist + "\ninstalled: false\n", ""},
            {with({"PRINT", "--interval", "120", "--stagger-seconds", "inf", "--resume"}), 0, "",
             "",
             [&](const std::string& out) {
                 // The two units, each under the path it is installed at.
                 EXPECT_TRUE(out.starts_with("# " + units +
                                             "/com.quarry.monitor-runner.service\n"
                                             "[Unit]\n"))
                     << out;
                 // The leading newline makes sure that the second unit's path begins a line of its
                 // own.
                 EXPECT_NE(out.find("\n# " + units + "/com.quarry.monitor-runner.timer\n[Unit]\n"),
                           std::string::npos)
                     << out;
                 // The interval is given in seconds: 120 is two minutes, which the timer writes as
                 // every second minute of the hour.
                 EXPECT_NE(out.find("OnCalendar=*:0/2\nPersistent=true\n"), std::string::npos)
                     << out;
                 // An infinite stagger is cut to 86400 seconds, one day, and so stays a plain
                 // number on the command line.
                 EXPECT_NE(out.find("\"--stagger-seconds\" \"86400\""), std::string::npos) << out;
                 EXPECT_NE(out.find("\"--resume\""), std::string::npos) << out;
                 // The option names speak of launch agents, but what is printed must be systemd
                 // units and no property list.
                 EXPECT_EQ(out.find("<plist"), std::string::npos) << out;
             }},
            {with({"plist", "--stagger-seconds", "nan"}), 0, "", "",
             [](const std::string& out) {
                 // A stagger that is not a number becomes 0. This row gives no --resume, so the
                 // option must be missing from the command.
                 EXPECT_NE(out.find("\"--stagger-seconds\" \"0\"\n"), std::string::npos) << out;
                 EXPECT_EQ(out.find("\"--resume\""), std::string::npos) << out;
             }},
            {with({"install", "--json"}), 0, "",
             "enabled and started com.quarry.monitor-runner.timer (systemctl --user "
             "daemon-reload; systemctl --user enable --now com.quarry.monitor-runner.timer)\n",
             record<MonitorLaunchAgentResult>([&](const MonitorLaunchAgentResult& r) {
                 // The note about systemctl goes to standard error, which leaves standard output
                 // as a single JSON record.
                 EXPECT_TRUE(r.success);
                 EXPECT_EQ(r.message, "installed background runner at " + plist);
                 ASSERT_TRUE(r.plist);
                 // The field keeps its old name; it holds the unit text, opened by a comment with
                 // the path of the service file.
                 EXPECT_TRUE(r.plist->starts_with("# " + plist + "\n[Unit]\n")) << *r.plist;
                 EXPECT_EQ(r.action, MonitorLaunchAgentAction::install);
                 EXPECT_TRUE(r.status.installed);
                 EXPECT_EQ(r.status.plistPath, plist);
             })},
            // A word that names no action is a mistake, not a status.
            {with({"Fire-Due"}), 2, "",
             usageFailure("usage: quarryctl monitor launchd print|status|install|uninstall|repair "
                          "[--json]",
                          "monitor launchd")},
            {with({"status"}), 0, "", "",
             [&](const std::string& out) {
                 // Compares the end of the output, so the state line above the unit's path is left
                 // open.
                 EXPECT_TRUE(out.ends_with("\nunit: " + plist +
                                           "\ninstalled: true\ntimer: enabled, active\n"
                                           "last run: success\n"))
                     << out;
             }},
            {with({"remove"}), 0, "",
             "removed systemd user units com.quarry.monitor-runner.service and "
             "com.quarry.monitor-runner.timer; stopped and disabled "
             "com.quarry.monitor-runner.timer\n",
             [&](const std::string& out) {
                 // After the removal no timer or last run line follows, since `installed: false`
                 // has to be the end.
                 EXPECT_TRUE(out.ends_with("\nunit: " + plist + "\ninstalled: false\n")) << out;
             }},
            {{"monitor", "launchd", "install", "--launch-agents-dir", blocked, "--log-dir", logs,
              "--qry-path", "/bin/true"},
             1,
             "",
             // The failure names the file that stands where the unit folder should be.
             failureText("MONITOR_LAUNCH_AGENT_FAILED",
                         "Could not install the systemd user units: Not a directory (" +
                             (home.base() / "plain-file").string() +
                             " is a file where a folder should be)")},
            {{"monitor", "launchd", "install", "--launch-agents-dir", blocked, "--log-dir", logs,
              "--qry-path", "/bin/true", "--json"},
             1,
             "",
             "",
             record<MonitorLaunchAgentResult>([](const MonitorLaunchAgentResult& r) {
                 // With --json the reason is in the record and standard error stays empty, while
                 // the text row before it expects the reason there.
                 EXPECT_FALSE(r.success);
                 ASSERT_TRUE(r.error);
                 EXPECT_EQ(r.error->code, "MONITOR_LAUNCH_AGENT_FAILED");
             })},
        });
    std::ifstream calls(home.base() / "systemctl.log");
    const std::string asked((std::istreambuf_iterator<char>(calls)), {});
    // Looked for as one piece: the reload has to come directly before the enable, because systemd
    // does not know a newly written unit file until it has reloaded.
    EXPECT_NE(asked.find("--user daemon-reload\n--user enable --now "
                         "com.quarry.monitor-runner.timer\n"),
              std::string::npos)
        << asked;
    // The removal must stop the timer through systemctl as well as delete its files.
    EXPECT_NE(asked.find("--user disable --now com.quarry.monitor-runner.timer\n"),
              std::string::npos)
        << asked;
}

// The service's command, run with only what systemd gives a user unit (HOME, a plain PATH) and
// the unit's own Environment= lines, works on the support folder and settings of the shell that
// installed it, though that shell's QUARRY_HOME is nowhere in systemd's environment.
TEST(MonitorCommands, TheInstalledServiceRunsInTheInstallersWorld) {
    TemporaryHome home;
    // Differs from the folder the test home would give by default, so a service that lost
    // QUARRY_HOME would look in the wrong place.
    const auto elsewhere = home.base() / "elsewhere";
    const auto ca = (home.base() / "ca.pem").string();
    // Holds two settings the unit must carry over and a password that it must not.
    const auto env = withRecordingSystemctl(home, home.programEnvironment())
                         .with("QUARRY_HOME", elsewhere.string())
                         .with("QUARRY_SMTP_CA_FILE", ca)
                         .with("QUARRY_SMTP_PASSWORD", "never-in-a-unit");
    // Saved under `elsewhere`. It is the marker the service's own pass has to find at the end of
    // the test.
    ASSERT_EQ(runQuarryctl(env, {"monitor", "create", "--name", "Cafe", "--find", "coffee"}).status,
              0);
    const auto install =
        runQuarryctl(env, {"monitor", "launchd", "install", "--launch-agents-dir",
                           (home.base() / "agents").string(), "--qry-path", QUARRYCTL_PATH});
    ASSERT_EQ(install.status, 0) << install.err;

    // The agents folder is named by an option, and nothing may be written to a Library folder in
    // the home.
    EXPECT_FALSE(std::filesystem::exists(home.home() / "Library"));
    std::ifstream in(home.base() / "agents" / "com.quarry.monitor-runner.service");
    std::vector<std::string> command;
    // Starts with what a user unit gets from systemd; the unit's own lines are added on top in the
    // loop.
    QuarryEnvironment::Variables unit{{"HOME", home.home().string()}, {"PATH", "/usr/bin:/bin"}};
    for (std::string line; std::getline(in, line);) {
        // `ExecStart=` is 10 characters long, so the rest is the command, which unitWords splits
        // into its arguments.
        if (line.starts_with("ExecStart=")) command = unitWords(line.substr(10));
        if (line.starts_with("Environment=")) {
            // `Environment=` is 12 characters long. The next line insists on one quoted word, so a
            // line carries a single variable.
            const auto words = unitWords(line.substr(12));
            ASSERT_EQ(words.size(), 1u) << line;
            // Splits at the first equals sign, because a value may contain more of them.
            const auto equals = words[0].find('=');
            unit[words[0].substr(0, equals)] = words[0].substr(equals + 1);
        }
        // Looks at every line of the unit, not just the Environment= ones, since the command could
        // carry the password too.
        EXPECT_EQ(line.find("never-in-a-unit"), std::string::npos) << line;
    }
    // Comes before front() and begin() + 1 are used below, which need a command that is not empty.
    ASSERT_GE(command.size(), 4u);
    // The index operator adds an empty value for a missing name, so a variable the unit lacks
    // fails the comparison and does not throw.
    EXPECT_EQ(unit["QUARRY_HOME"], elsewhere.string());
    EXPECT_EQ(unit["QUARRY_SMTP_CA_FILE"], ca);

    // Drops the first word because runQuarryctl supplies the program itself; that the unit names
    // the same program is checked separately below.
    const auto pass = runQuarryctl(QuarryEnvironment(unit),
                                   std::vector<std::string>(command.begin() + 1, command.end()));
    EXPECT_EQ(command.front(), QUARRYCTL_PATH);
    ASSERT_EQ(pass.status, 0) << pass.err;
    const auto schedules = boost::json::parse(pass.out).at("schedules").as_array();
    // The pass must list the one monitor made under `elsewhere`; with the wrong support folder the
    // list would be empty.
    ASSERT_EQ(schedules.size(), 1u) << pass.out;
    EXPECT_EQ(schedules[0].at("monitorName"), "Cafe");
}

// A repair's first line is the engine's message alone; where the rewritten units are goes to
// standard error on a line of its own, as after an install.
TEST(MonitorCommands, LaunchdRepairSaysWhereTheUnitsAreApart) {
    // Installs good units, breaks the service's program path by hand and repairs it, then repairs
    // again with nothing wrong.
    TemporaryHome home;
    const auto env = withRecordingSystemctl(home, home.programEnvironment());
    const std::string agents = (home.base() / "agents").string();
    // The same options go to the install and to both repairs, so they work on the same units and
    // /bin/true is the program to go back to.
    const Words where{"--launch-agents-dir",           agents,       "--log-dir",
                      (home.base() / "logs").string(), "--qry-path", "/bin/true"};
    auto with = [&](Words words) {
        words.insert(words.begin(), {"monitor", "launchd"});
        words.insert(words.end(), where.begin(), where.end());
        return words;
    };
    ASSERT_EQ(runQuarryctl(env, with({"install"})).status, 0);
    const auto service = std::filesystem::path(agents) / "com.quarry.monitor-runner.service";
    std::string text;
    {
        // The inner block closes the stream before the same file is written again below.
        std::ifstream in(service);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto at = text.find("ExecStart=\"/bin/true\"");
    // Without this a changed unit format would pass npos on to replace, which throws.
    ASSERT_NE(at, std::string::npos) << text;
    // The text replaced is 21 characters long: 10 for `ExecStart=`, 2 quotes and 9 for the path.
    // The arguments after it stay, so just the program is wrong, and /gone/quarryctl is a path
    // that does not exist.
    text.replace(at, 21, "ExecStart=\"/gone/quarryctl\"");
    std::ofstream(service) << text;

    const std::string& units = agents;
    // The folder comes from --launch-agents-dir, so an empty XDG_CONFIG_HOME must not lead the
    // repair anywhere else; the folder in the note below confirms it.
    const auto run = runQuarryctl(env.with("XDG_CONFIG_HOME", ""), with({"repair"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("repaired background runner executable -> /bin/true\n"))
        << run.out;
    // Compared whole: the first line tells what was rewritten and reloaded, the second where the
    // units are.
    EXPECT_EQ(run.err, "rewrote com.quarry.monitor-runner.service and "
                       "com.quarry.monitor-runner.timer; systemd reloaded them\n"
                       "systemd user units com.quarry.monitor-runner.service and "
                       "com.quarry.monitor-runner.timer in " +
                           units + "\n");
    // Nothing left to repair: no note.
    const auto again = runQuarryctl(env, with({"repair"}));
    // The first repair put /bin/true back, so this run finds an executable that is present.
    EXPECT_TRUE(again.out.starts_with("background runner already points at a present "
                                      "executable\n"))
        << again.out;
    EXPECT_EQ(again.err, "");
}

// Without a systemd user manager the runner cannot run: install says so and fails with the
// command that starts the timer, and status and doctor agree that the timer is not running.
TEST(MonitorCommands, LaunchdInstallFailsWithoutAUserManagerAndDoctorAgrees) {
    // The test needs the real systemctl, so on a machine without it the rest is skipped and not
    // failed.
    if (!std::filesystem::exists("/usr/bin/systemctl")) GTEST_SKIP() << "no systemctl";
    TemporaryHome home;
    // Nothing names a user manager: the real systemctl cannot reach one.
    const auto env = home.programEnvironment()
                         .without("XDG_RUNTIME_DIR")
                         .without("DBUS_SESSION_BUS_ADDRESS")
                         .with("PATH", "/usr/bin:/bin");
    // No folder is named, so the units go to the default place, where the status and doctor runs
    // below look for them.
    const auto install =
        runQuarryctl(env, {"monitor", "launchd", "install", "--qry-path", QUARRYCTL_PATH});
    EXPECT_EQ(install.status, 1);
    EXPECT_EQ(install.out, "");
    // The newline in front shows that the error is not the first line on standard error. What
    // systemctl answered follows the colon and varies, so it is left open.
    EXPECT_NE(install.err.find("\nerror: MONITOR_LAUNCH_AGENT_FAILED: The background runner's "
                               "timer com.quarry.monitor-runner.timer is not active: "),
              std::string::npos)
        << install.err;
    EXPECT_TRUE(install.err.ends_with(
        "\nstart it in a session with a systemd user manager: `systemctl --user enable --now "
        "com.quarry.monitor-runner.timer` (for a user who is not logged in, after `loginctl "
        "enable-linger`)\n"))
        << install.err;
    // Installs a second time over the units the first try left behind, and must fail the same way.
    const auto json = runQuarryctl(
        env, {"monitor", "launchd", "install", "--qry-path", QUARRYCTL_PATH, "--json"});
    EXPECT_EQ(json.status, 1);
    const auto result = CoreJSON::decode<MonitorLaunchAgentResult>(json.out);
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error) << json.out;
    // The same command that the text form shows, on its own in a field, so a caller need not pick
    // it out of a sentence.
    EXPECT_EQ(result.error->fixCommand,
              "systemctl --user enable --now com.quarry.monitor-runner.timer");

    const auto status = runQuarryctl(env, {"monitor", "launchd", "status"});
    EXPECT_EQ(status.status, 0);
    // The failed install leaves its unit files in place, so they count as installed although the
    // timer does not run. That is also why status exits 0.
    EXPECT_NE(status.out.find("\ninstalled: true\n"), std::string::npos) << status.out;
    EXPECT_EQ(status.out.find("enabled, active"), std::string::npos) << status.out;
    // The exit status is not looked at here, just the verdict on the runner.
    const auto doctor = runQuarryctl(env, {"doctor", "--json"});
    const auto checks = boost::json::parse(doctor.out).at("checks").as_array();
    // Finds the check by its id, so the order and number of the other checks do not matter.
    const auto runner = std::find_if(checks.begin(), checks.end(), [](const auto& check) {
        return check.at("id") == "monitor_launchd_agent_current";
    });
    // Must hold before `runner` is dereferenced on the next line.
    ASSERT_NE(runner, checks.end()) << doctor.out;
    EXPECT_EQ(runner->at("status"), "fail") << doctor.out;
}

// Status says the runner never ran until systemd has a start time for its service, and doctor
// passes the runner that systemd runs.
TEST(MonitorCommands, LaunchdStatusSaysNeverRunBeforeTheFirstRun) {
    TemporaryHome home;
    // The last argument is what the recording systemctl answers about the service. It says
    // `success` although the start time is 0, so a status that went by the result alone would
    // report a successful run.
    const auto env = withRecordingSystemctl(
        home, home.programEnvironment(), "Result=success\\nExecMainStartTimestampMonotonic=0\\n");
    ASSERT_EQ(
        runQuarryctl(env, {"monitor", "launchd", "install", "--qry-path", QUARRYCTL_PATH}).status,
        0);
    const auto status = runQuarryctl(env, {"monitor", "launchd", "status"});
    // The timer is active and the last run is still missing: the two lines are independent of each
    // other.
    EXPECT_TRUE(status.out.ends_with("\ninstalled: true\ntimer: enabled, active\n"
                                     "last run: never run\n"))
        << status.out;
    const auto doctor = runQuarryctl(env, {"doctor", "--json"});
    // Doctor judges the runner by its program and timer, so a runner that has not run yet still
    // passes.
    EXPECT_NE(doctor.out.find("Monitor background runner points at a present executable."),
              std::string::npos)
        << doctor.out;
}

// Started by a relative path, print previews the absolute path install writes: systemd refuses
// a relative one.
TEST(MonitorCommands, LaunchdPrintFromARelativePathShowsTheAbsoluteProgram) {
    TemporaryHome home;
    const std::filesystem::path program = QUARRYCTL_PATH;
    // Runs the program directly and not through runQuarryctl, because the way it is started is the
    // thing under test.
    Subprocess::Options options;
    options.executable = "/bin/sh";
    // The first argument after the script becomes $0, here the program's folder. The shell changes
    // into it and exec replaces the shell with `./quarryctl`, so the status and output are the
    // program's own. The quotes keep a folder with blanks in one piece.
    options.arguments = {"-c", "cd \"$0\" && exec ./quarryctl monitor launchd print",
                         program.parent_path().string()};
    options.environment = childEnvironment(home.programEnvironment());
    Subprocess::RunOptions limits;
    limits.timeout = std::chrono::seconds(60);
    const auto printed = Subprocess::run(options, limits);
    ASSERT_TRUE(printed.succeeded()) << printed.standardError;
    // canonical also resolves symbolic links, so the unit has to name the real file.
    const auto absolute = std::filesystem::canonical(program).string();
    // The condition must name the same absolute file as the command, or systemd would test one
    // path and start another.
    EXPECT_NE(printed.standardOutput.find("\nConditionFileIsExecutable=" + absolute + "\n"),
              std::string::npos)
        << printed.standardOutput;
    // The program and its first argument are quoted separately, and the leading newline keeps a
    // match inside a longer line from counting.
    EXPECT_NE(printed.standardOutput.find("\nExecStart=\"" + absolute + "\" \"monitor\""),
              std::string::npos)
        << printed.standardOutput;
    // The path it was started with may not show up anywhere in the two units.
    EXPECT_EQ(printed.standardOutput.find("./quarryctl"), std::string::npos);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
