/*
 * Runs quarryctl in a temporary home and compares its exit status, standard output and standard
 * error with what the quickstart, self, context, audit and help commands should give. The first
 * test saves one monitor directly through the backend, and the program then finds it in the same
 * home, so the expected texts count one monitor. A table of command lines is checked first, and
 * then text output is rebuilt from the JSON form of the same command, so that the two can't drift
 * apart. The help test builds its expected text from PeopleHelp instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "cli/Help/PeopleHelp.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// Saves one monitor named `name` in the home's store; gives its id.
std::string workflowMonitor(const TemporaryHome& home, const std::string& name) {
    // The store works on the home's own root, where the later quarryctl runs look for it. The hook
    // is empty and the notifier does nothing, so saving the monitor sets off no further work here.
    auto leads = std::make_shared<LeadStore>(home.root(), LeadStore::PreRewriteHook{},
                                             LeadStore::ChangeNotifier([] {}));
    const QuarryBackend backend(QuarryBackendConfiguration{
        home.environment(), leads, std::make_shared<VoiceStore>(home.root()),
        std::make_shared<ContactStore>(home.root())});
    MonitorCreateRequest r{};
    r.name = name;
    r.find = "founders hiring designers";
    // The values of the filters and the schedule are given by position. If a field is added to
    // those types or moved, these two lines have to follow.
    r.filters = MonitorFilters{"en", TweetType::original, {}, {}, {}, {}, {}};
    r.schedule = MonitorSchedule{MonitorScheduleKind::daily, "UTC", 9, 0, true, {}, {}};
    r.notify = true;
    const auto created = backend.monitors().monitorCreate(r, Timestamp::now());
    // An EXPECT and not an ASSERT, because GoogleTest's ASSERT macros return without a value and
    // this function has to return a string.
    EXPECT_TRUE(created.persisted);
    return created.monitor.id;
}

// One command line with the result it must give. Only the output may be given as a prefix; the
// error text is compared whole.
struct WorkflowRow {
    std::vector<std::string> words;
    int status;
    std::string out; // exact, or with a trailing "…" a prefix of the output
    std::string err;
};

// Runs the rows in order against one home. The checks don't stop at a failure, so one run shows
// all the rows that differ, each labelled with its words.
void expectWorkflowRows(const QuarryEnvironment& env, const std::vector<WorkflowRow>& rows) {
    for (const auto& row : rows) {
        std::string label;
        for (const auto& w : row.words) label += w + " ";
        const auto run = runQuarryctl(env, row.words);
        EXPECT_EQ(run.status, row.status) << label << "\n" << run.err;
        // The mark takes three bytes in UTF-8, so its own size is cut off and not one character. A
        // row with "Quickstart research: monitors=1…" accepts any output that starts with
        // "Quickstart research: monitors=1". It follows that a row can't ask for output that
        // really ends in this mark.
        const std::string ellipsis = "\u2026";
        if (row.out.ends_with(ellipsis))
            EXPECT_TRUE(run.out.starts_with(row.out.substr(0, row.out.size() - ellipsis.size())))
                << label << "\n"
                << run.out;
        else
            EXPECT_EQ(run.out, row.out) << label;
        EXPECT_EQ(run.err, row.err) << label;
    }
}

// The rows below expect this on standard error both with and without --json, unlike the usage
// failures, which move to standard output as a JSON object when --json is given.
const std::string unknownTopic = "error: HELP_TOPIC_NOT_FOUND: unknown help topic: nope\n"
                                 "run `quarryctl help search <words>` for the topics\n";

TEST(WorkflowCommands, ModesUsageLinesAndTextForms) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const std::string m1 = workflowMonitor(home, "Designers");
    // The quickstart mode is taken without the blanks around it but with its case: " research " is
    // accepted and "Research" is a usage failure. Usage failures end with status 2, a monitor or
    // topic that isn't found with status 1.
    const std::string quickstartUsage =
        "usage: quarryctl quickstart [--mode lead_capture|research|setup] [--json]\n";
    // The context pack command refuses an unknown mode, while context --mode pack falls back to
    // lead_capture for an unknown workflow, as the row with "nonsense" shows.
    const std::string packUsage =
        "usage: quarryctl context pack [--mode lead_capture|research|setup] [--json]\n";
    // The context command ignores the case of its mode, so PACK works, and it has no default:
    // leaving the mode out is a usage failure.
    const std::string contextUsage = "usage: quarryctl context --mode quickstart|self|pack "
                                     "[--workflow lead_capture|research|setup] [--json]\n";
    // The usage line depends on how far the arguments got. Without a known mode both modes are
    // offered; once the mode is monitor and only the id is lacking, the narrower line below is
    // expected.
    const std::string auditUsage =
        "usage: quarryctl audit --mode monitor|pipeline [--monitor-id id] [--json]";
    // The id may follow an option or stand alone, and the option wins: with "--monitor-id m2" and
    // the real id after it, the failure names m2. The spelling --monitorId is accepted too.
    const std::string auditMonitorUsage =
        "usage: quarryctl audit --mode monitor --monitor-id <id> [--json]";
    // In the help rows, a search for blanks only is a usage failure, while a search that matches
    // nothing succeeds and prints nothing.
    expectWorkflowRows(
        env,
        {
            {{"quickstart"}, 0, "Quickstart lead_capture: monitors=1; next=\u2026", ""},
            {{"quickstart", "--mode", " research "},
             0,
             "Quickstart research: monitors=1\u2026",
             ""},
            {{"quickstart", "--mode", "Research"},
             2,
             "",
             usageFailure(quickstartUsage, "quickstart")},
            {{"quickstart", "--mode", "x", "--json"},
             2,
             "{\"success\":false,\"error\":{\u2026",
             ""},
            {{"self", "--mode", " research"},
             0,
             "Self: monitors=1; unseenAll=0; storage=healthy\n",
             ""},
            {{"context", "pack", "--mode", "setup"},
             0,
             "Context pack setup: monitors=1; unseenAll=0\n",
             ""},
            {{"context", "pack", "--mode", "nope"}, 2, "", usageFailure(packUsage, "context pack")},
            {{"context", "--mode", "PACK", "--workflow", "nonsense"},
             0,
             "Context pack lead_capture: monitors=1; unseenAll=0\n",
             ""},
            {{"context", "--mode", "self"},
             0,
             "Self: monitors=1; unseenAll=0; storage=healthy\n",
             ""},
            {{"context", "--mode", "quickstart", "--workflow", "setup"},
             0,
             "Quickstart setup: monitors=1\u2026",
             ""},
            {{"context"}, 2, "", usageFailure(contextUsage, "context")},
            {{"context", "--mode", "all", "--json"}, 2, "{\"success\":false,\"error\":{\u2026", ""},
            {{"audit"}, 2, "", usageFailure(auditUsage, "audit")},
            {{"audit", "--mode", "team"}, 2, "", usageFailure(auditUsage, "audit")},
            {{"audit", "--mode", "monitor"}, 2, "", usageFailure(auditMonitorUsage, "audit")},
            {{"audit", "--mode", "Monitor", m1}, 0, "audit " + m1 + ": findings=\u2026", ""},
            {{"audit", "--mode", "monitor", "--monitor-id", "m2", m1},
             1,
             "",
             failureText("MONITOR_NOT_FOUND", "Monitor not found: m2")},
            {{"audit", "--mode", "monitor", "--monitorId", "gone"},
             1,
             "",
             failureText("MONITOR_NOT_FOUND", "Monitor not found: gone")},
            {{"audit", "--mode", "pipeline"}, 0, "pipeline audit: blocking=\u2026", ""},
            {{"help", "search", "  ", "--json"}, 2, "{\"success\":false,\"error\":{\u2026", ""},
            {{"help", "search", "zzzqqq"}, 0, "", ""},
            {{"help", "get"},
             2,
             "",
             usageFailure("usage: quarryctl help get --topic <id> [--json]", "help get")},
            {{"help", "get", "--topic", "nope"}, 1, "", unknownTopic},
            {{"help", "get", "nope", "--json"}, 1, "", unknownTopic},
        });

    // The monitor audit's text agrees with its JSON form.
    const auto audit =
        runQuarryctl(env, {"audit", "--mode", "monitor", "--monitor-id", m1, "--json"});
    // Stops here on a failure, since the parsing below needs the JSON of a successful audit.
    ASSERT_EQ(audit.status, 0) << audit.err;
    const auto preview = boost::json::parse(audit.out).as_object();
    EXPECT_EQ(preview.at("found"), true);
    const auto text = runQuarryctl(env, {"audit", "--mode", "monitor", m1});
    // The expected line is put together from the JSON run, so neither the number of findings nor
    // the fingerprint is fixed here. It does require that the fingerprint stays the same between
    // two runs on an unchanged store.
    EXPECT_EQ(text.out,
              "audit " + m1 +
                  ": findings=" + std::to_string(preview.at("findings").as_array().size()) +
                  "; fingerprint=" + std::string(preview.at("fingerprint").as_string()) + "\n");

    // With --json the failure is an object on standard output, where the text form in the table
    // above writes it to standard error. The status is 1 in both.
    const auto missing = runQuarryctl(env, {"audit", "--mode", "monitor", "gone", "--json"});
    EXPECT_EQ(missing.status, 1);
    const auto failure = boost::json::parse(missing.out).as_object();
    EXPECT_EQ(failure.at("success"), false);
    EXPECT_EQ(failure.at("error").at("code"), "MONITOR_NOT_FOUND");
    EXPECT_EQ(failure.at("error").at("message"), "Monitor not found: gone");

    const auto pipeline = runQuarryctl(env, {"audit", "--mode", "pipeline", "--json"});
    EXPECT_EQ(pipeline.status, 0);
    EXPECT_EQ(boost::json::parse(pipeline.out).at("monitorCount"), 1);

    // The quickstart's two lines carry the JSON form's fields.
    const auto quick = runQuarryctl(env, {"quickstart", "--mode", "research", "--json"});
    const auto card = boost::json::parse(quick.out).as_object();
    EXPECT_EQ(card.at("mode"), "research");
    const auto quickText = runQuarryctl(env, {"quickstart", "--mode", "research"});
    // The tool and the summary come from the JSON card, so a change of wording there needs no
    // change here.
    EXPECT_EQ(quickText.out,
              "Quickstart research: monitors=1; next=" +
                  std::string(card.at("recommendedNext").at("tool").as_string()) +
                  "\nCapability: " + std::string(card.at("capabilitySummary").as_string()) + "\n");

    // self passes the mode only when it is an exact raw value.
    EXPECT_EQ(boost::json::parse(runQuarryctl(env, {"self", "--mode", "research", "--json"}).out)
                  .at("mode"),
              "research");
    const auto selfNoMode =
        boost::json::parse(runQuarryctl(env, {"self", "--mode", " research", "--json"}).out)
            .as_object();
    // Unlike quickstart, self doesn't trim the blank. The mode is then left out without a failure,
    // and the field may be absent or null.
    EXPECT_TRUE(!selfNoMode.contains("mode") || selfNoMode.at("mode").is_null());
}

TEST(WorkflowCommands, HelpSearchJoinsItsWordsAndHelpGetPrintsTheTopic) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const auto json = runQuarryctl(env, {"help", "search", "grok", "sign", "in", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto result = boost::json::parse(json.out).as_object();
    // The separate arguments are joined by single blanks into one query.
    EXPECT_EQ(result.at("query"), "grok sign in");
    const auto& hits = result.at("topics").as_array();
    ASSERT_FALSE(hits.empty());
    EXPECT_LE(hits.size(), 5u);
    // One topic a line, through a pipe whole: id and title aligned, then the first line of the
    // topic's text for people.
    std::size_t idWidth = 0, titleWidth = 0;
    // The widths need a pass of their own, because the longest id and title must be known before
    // the first line is laid out. Each id found must have a topic in PeopleHelp.
    for (const auto& hit : hits) {
        idWidth = std::max(idWidth, hit.at("id").as_string().size());
        titleWidth =
            std::max(titleWidth, PeopleHelp::topic(hit.at("id").as_string())->title.size());
    }
    std::string expected;
    for (const auto& hit : hits) {
        const auto* topic = PeopleHelp::topic(hit.at("id").as_string());
        std::string id(hit.at("id").as_string()), title(topic->title);
        // Each column is padded to its longest entry plus two blanks. With a width of 10,
        // "setup_grok" gets two blanks and an id of 6 bytes gets six. The subtraction can't wrap
        // below zero, as the width is the maximum of the same sizes. If a body has no line feed,
        // find gives npos and substr takes all of it.
        expected += id + std::string(idWidth - id.size() + 2, ' ') + title +
                    std::string(titleWidth - title.size() + 2, ' ') +
                    topic->body.substr(0, topic->body.find('\n')) + "\n";
    }
    const auto text = runQuarryctl(env, {"help", "search", "grok", "sign", "in"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, expected);

    // The JSON keeps the agents' page; people read theirs.
    const auto topic = runQuarryctl(env, {"help", "get", "--topic", "setup_grok", "--json"});
    ASSERT_EQ(topic.status, 0) << topic.err;
    const auto got = boost::json::parse(topic.out).as_object();
    EXPECT_TRUE(std::string(got.at("bodyMarkdown").as_string()).starts_with("What Quarry needs"));
    const auto* people = PeopleHelp::topic("setup_grok");
    // A page for people is the title, an empty line and the body. The topic may be given with or
    // without --topic, and both forms must print the same bytes.
    const std::string page = std::string(people->title) + "\n\n" + people->body + "\n";
    EXPECT_EQ(runQuarryctl(env, {"help", "get", "setup_grok"}).out, page);
    EXPECT_EQ(runQuarryctl(env, {"help", "get", "--topic", "setup_grok"}).out, page);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
