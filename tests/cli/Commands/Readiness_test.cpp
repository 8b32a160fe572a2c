/*
 * Runs quarryctl's readiness commands (doctor, detect, backend hello, app status) in temporary
 * homes and compares their exit status, text and JSON with what the home's state should give. A
 * test first prepares that state: a fresh home, a support folder that cannot be created, a fake
 * Grok CLI with a scripted scenario, or a store filled in-process. It then runs the program and
 * often uses the JSON form to work out or cross-check the text form. Where the fake is used, its
 * log of started processes shows whether a probe ran and with which model, so entry counts are
 * taken before the runs they are compared with.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// Parsing throws on malformed text and as_object throws on another kind of value, so bad output
// ends the calling test as a failure.
boost::json::object readinessObject(const std::string& text) {
    return boost::json::parse(text).as_object();
}

// Words, and the exact standard output and error they give.
struct FixedRow {
    std::vector<std::string> words;
    int status;
    std::string out;
    std::string err;
};

// The rows run in order in one environment, so what a command writes is there for the next. The
// checks do not stop the loop, and the label tells which row failed.
void expectRows(const QuarryEnvironment& env, const std::vector<FixedRow>& rows) {
    for (const auto& row : rows) {
        std::string label;
        for (const auto& w : row.words) label += w + " ";
        const auto run = runQuarryctl(env, row.words);
        EXPECT_EQ(run.status, row.status) << label << "\n" << run.err;
        EXPECT_EQ(run.out, row.out) << label;
        EXPECT_EQ(run.err, row.err) << label;
    }
}

TEST(ReadinessCommands, ExplainHelloAndAppStatusOnAFreshHome) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const std::string explainUsage = "usage: quarryctl doctor explain <code> [--json]\n";
    const std::string notFound = "Monitor not found.";
    // A usage error exits with 2 in either form, but the channel differs: plain text goes to
    // standard error with standard output empty, while --json puts an envelope on standard output
    // and leaves standard error empty.
    expectRows(
        env,
        {
            {{"doctor", "explain"}, 2, "", usageFailure(explainUsage, "doctor explain")},
            {{"doctor", "explain", "--json"}, 2, usageEnvelope(explainUsage), ""},
            {{"doctor", "explain", "NOPE"},
             2,
             "",
             usageFailure("Unknown error code: NOPE", "doctor explain")},
            {{"doctor", "explain", "CLI_USAGE_ERROR"},
             0,
             "CLI_USAGE_ERROR: Missing or invalid arguments.\n"
             "what to do: Check the command's words: quarryctl help <command> shows its "
             "options.\n",
             ""},
            {{"doctor", "explain", "--code", "MONITOR_NOT_FOUND"},
             0,
             "MONITOR_NOT_FOUND: Monitor not found.\n"
             "what to do: quarryctl monitor list shows your monitors and their ids; try again "
             "with one of them.\n"
             "more: quarryctl help agent_workflows\n",
             ""},
            // A positional wins over the option.
            {{"doctor", "explain", "STORAGE_NEEDS_RECOVERY", "--code", "MONITOR_NOT_FOUND"},
             0,
             "STORAGE_NEEDS_RECOVERY: The saved monitor store could not be read or has an "
             "unsupported schema; mutations are blocked to protect local data.\n"
             "what to do: Do not retry the change. See what quarryctl app status and quarryctl "
             "doctor say; restore the store from the Backups folder in the support folder or "
             "repair the store file.\n"
             "run: quarryctl app status\n"
             "more: quarryctl help agent_workflows\n",
             ""},
            {{"backend", "hello"}, 0, "Quarry backend reachable\n", ""},
        });

    // The JSON forms are parsed and checked field by field, so this test does not depend on the
    // order of their keys or on fields it does not name.
    const auto failed = runQuarryctl(env, {"doctor", "explain", "NOPE", "--json"});
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.err, "");
    const auto failure = readinessObject(failed.out);
    EXPECT_EQ(failure.at("success"), false);
    EXPECT_EQ(failure.at("error").at("code"), "CLI_USAGE_ERROR");
    EXPECT_EQ(failure.at("error").at("message"), "Unknown error code: NOPE");

    const auto explained = runQuarryctl(env, {"doctor", "explain", "MONITOR_NOT_FOUND", "--json"});
    EXPECT_EQ(explained.status, 0);
    const auto explain = readinessObject(explained.out);
    EXPECT_EQ(explain.at("code"), "MONITOR_NOT_FOUND");
    EXPECT_EQ(explain.at("messageTemplate").as_string(), notFound);
    EXPECT_EQ(explain.at("contractVersion"), "1.0.0");

    const auto hello = runQuarryctl(env, {"backend", "hello", "--json"});
    EXPECT_EQ(hello.status, 0);
    const auto document = readinessObject(hello.out);
    EXPECT_EQ(document.at("readySummary").at("storageWritable"), true);
    // Reachable with writable storage is not yet able to search: the same report says no on a home
    // without a Grok CLI.
    EXPECT_EQ(document.at("canRunMonitorSearch"), false);

    // JSON with or without the flag.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"app", "status"}, {"app", "status", "--json"}}) {
        const auto status = runQuarryctl(env, words);
        EXPECT_EQ(status.status, 0);
        EXPECT_EQ(status.err, "");
        ASSERT_TRUE(status.out.ends_with("}\n")) << status.out;
        const auto app = readinessObject(status.out);
        EXPECT_EQ(app.at("versionInfo").at("clientKind"), "cli");
        EXPECT_EQ(app.at("versionInfo").at("version"), "0.1.0");
        // No monitor has been created, and the commands run so far in this home have not made a
        // store either.
        EXPECT_EQ(app.at("monitorStoreLoadState"), "missingNewStore");
    }
}

// The support folder lies under a regular file: nothing can be written, and both commands say
// so inside their report and still exit 0.
TEST(ReadinessCommands, AHomeUnderARegularFileIsReportedNotFatal) {
    // A path that passes through a regular file cannot become a folder for any user. Removing
    // write permission would be a weaker setup, since root ignores it.
    TemporaryHome home;
    std::ofstream(home.base() / "plain-file") << "x";
    const auto env = home.programEnvironment(
        {{"QUARRY_HOME", (home.base() / "plain-file" / "Quarry").string()}});
    const auto hello = runQuarryctl(env, {"backend", "hello"});
    EXPECT_EQ(hello.status, 0) << hello.err;
    EXPECT_EQ(hello.out, "Quarry backend reachable\n");
    const auto helloJSON = runQuarryctl(env, {"backend", "hello", "--json"});
    // The text form above is the same as on a healthy home; the storage trouble is seen in the
    // JSON form.
    EXPECT_EQ(readinessObject(helloJSON.out).at("readySummary").at("storageWritable"), false);

    // Blocked: the report, and status 1.
    const auto doctor = runQuarryctl(env, {"doctor", "--json"});
    EXPECT_EQ(doctor.status, 1) << doctor.err;
    const auto report = readinessObject(doctor.out);
    EXPECT_EQ(report.at("status"), "blocked");
    // The search accepts any failing check whose id contains "storage", so the exact id may change
    // without breaking the test. A check that merely warns does not count.
    bool storageFailed = false;
    for (const auto& check : report.at("checks").as_array())
        if (check.at("status") == "fail" &&
            std::string(check.at("id").as_string()).find("storage") != std::string::npos)
            storageFailed = true;
    EXPECT_TRUE(storageFailed) << doctor.out;
}

// The doctor's text form: the verdict, then each check of the JSON form in order with the em
// dash, then the next action.
TEST(ReadinessCommands, DoctorTextShowsEveryCheckOfItsReport) {
    // The expected text is built from the JSON report of one run and compared with the text of a
    // second, so nothing in the home may change between the two.
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // A fresh home has no Grok CLI: blocked, status 1, in either form.
    const auto json = runQuarryctl(env, {"doctor", "--json"});
    ASSERT_EQ(json.status, 1) << json.err;
    EXPECT_EQ(json.err, "");
    const auto report = readinessObject(json.out);
    std::vector<std::string> expected{"doctor: " + std::string(report.at("status").as_string())};
    // Holds the advice for the closing "first:" line. It is taken from the earliest failing check
    // that has any; a check that neither passed nor failed adds its own lines but never supplies
    // this one.
    std::string first;
    for (const auto& c : report.at("checks").as_array()) {
        const std::string status(c.at("status").as_string());
        expected.push_back("  " + std::string(c.at("id").as_string()) + ": " + status + " \u2014 " +
                           std::string(c.at("summary").as_string()));
        // A passing check has its summary line and nothing more, even if its JSON carries an
        // action or a fix.
        if (status == "pass") continue;
        // if_contains gives null for an absent key, so either advice line can be missing on its
        // own.
        const auto* action = c.as_object().if_contains("humanAction");
        const auto* fix = c.as_object().if_contains("fixCommand");
        if (action) expected.push_back("      do: " + std::string(action->as_string()));
        if (fix) expected.push_back("      run: " + std::string(fix->as_string()));
        // The action wins over the fix command, which gets "run " in front: a failing check with
        // only the fix "quarryctl x" gives "first: run quarryctl x". With neither, `first` stays
        // empty and the next failing check may fill it.
        if (first.empty() && status == "fail")
            first = action ? std::string(action->as_string())
                    : fix  ? "run " + std::string(fix->as_string())
                           : "";
    }
    ASSERT_FALSE(first.empty()) << "a fresh home has a failing check with a fix";
    expected.push_back("first: " + first);
    const auto text = runQuarryctl(env, {"doctor"});
    EXPECT_EQ(text.status, 1);
    // Comparing whole lists catches a missing, extra or misplaced line, not just a wrong one.
    EXPECT_EQ(outputLines(text.out), expected);
}

// Detect and the full doctor against the fake Grok CLI in ~/.local/bin.
TEST(ReadinessCommands, DetectAndFullDoctorProbeTheFakeGrok) {
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    // The returned path is kept because detect must report this very file in its "path:" line.
    const auto grok = FakeGrok::install(home.home() / ".local" / "bin");
    const auto env = programEnvironment(home, fake);
    // Reads the model from the recorded arguments of one fake process. The bound i + 1 keeps a
    // flag in last place from reading past the end, and an empty result means that no model was
    // passed.
    auto modelOf = [&](std::size_t entry) {
        const auto argv = fake.argv(entry);
        for (std::size_t i = 0; i + 1 < argv.size(); ++i)
            if (argv[i] == "-m" || argv[i] == "--model") return argv[i + 1];
        return std::string();
    };

    const auto quick = runQuarryctl(env, {"detect"});
    EXPECT_EQ(quick.status, 0) << quick.err;
    const auto lines = outputLines(quick.out);
    ASSERT_EQ(lines.size(), 3u) << quick.out;
    EXPECT_EQ(lines[0], "grok: installed, readiness not checked");
    EXPECT_EQ(lines[1], "version: grok 0.1.0-fake");
    EXPECT_EQ(lines[2], "path: " + grok.string());

    // The full probe runs the smoke prompt with the default model, then with the one asked for.
    const auto before = fake.entries().size();
    const auto full = runQuarryctl(env, {"detect", "--full"});
    EXPECT_EQ(full.status, 0) << full.err;
    const auto fullLines = outputLines(full.out);
    ASSERT_EQ(fullLines.size(), 3u) << full.out;
    EXPECT_EQ(fullLines[0], "grok: ready");
    EXPECT_EQ(fullLines[1], "version: grok 0.1.0-fake");
    EXPECT_EQ(fullLines[2], "path: " + grok.string());
    ASSERT_GT(fake.entries().size(), before);
    // No --model was given, so this is the default; the smoke prompt is the last process the probe
    // starts.
    EXPECT_EQ(modelOf(fake.entries().size() - 1), "grok-build");

    const auto other = runQuarryctl(env, {"detect", "--full", "--model", "grok-other", "--json"});
    EXPECT_EQ(other.status, 0) << other.err;
    const auto record = readinessObject(other.out);
    EXPECT_EQ(record.at("status").at("kind"), "ready");
    EXPECT_EQ(record.at("invocation").at("direct").at("path").as_string(), grok.string());
    EXPECT_EQ(modelOf(fake.entries().size() - 1), "grok-other");

    // A model that is not a plain id is refused before any Grok process starts.
    const auto count = fake.entries().size();
    // The values are a leading dash, a space and nothing at all. The "=" form keeps each inside
    // the option's own word, so "-x" cannot be read as another option.
    for (const std::string model : {"--model=-x", "--model=a b", "--model="}) {
        const auto refused = runQuarryctl(env, {"detect", "--full", model});
        EXPECT_EQ(refused.status, 2) << model;
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err,
                  usageFailure("Model id must start with a letter or digit and hold only "
                               "letters, digits and ._:/-",
                               "detect"))
            << model;
    }
    // The model is checked even without --full, where no smoke prompt would use it.
    const auto refusedJSON = runQuarryctl(env, {"detect", "--model", "'x'", "--json"});
    EXPECT_EQ(refusedJSON.status, 2);
    EXPECT_EQ(readinessObject(refusedJSON.out).at("error").at("code"), "CLI_USAGE_ERROR");
    EXPECT_EQ(fake.entries().size(), count);

    const auto doctor = runQuarryctl(env, {"doctor", "--full"});
    EXPECT_EQ(doctor.status, 0) << doctor.err;
    const auto doctorLines = outputLines(doctor.out);
    ASSERT_GE(doctorLines.size(), 2u);
    // Either verdict goes with exit status 0; a blocked doctor exits with 1, as the tests above
    // show.
    EXPECT_TRUE(doctorLines[0] == "doctor: ready" || doctorLines[0] == "doctor: degraded")
        << doctor.out;
    EXPECT_GT(fake.entries().size(), count) << "the full doctor ran the smoke prompt";
    EXPECT_EQ(modelOf(fake.entries().size() - 1), "grok-build");
    for (std::size_t i = 1; i < doctorLines.size(); ++i)
        if (!doctorLines[i].starts_with("first: ") && !doctorLines[i].starts_with("      ")) {
            EXPECT_NE(doctorLines[i].find(" \u2014 "), std::string::npos) << doctorLines[i];
        }
}

// A probe that did not pass ends with its hint: the sign-in instructions of the record, or the
// failure reason.
TEST(ReadinessCommands, DetectHintsByProbeVerdict) {
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    const auto grok = FakeGrok::install(home.home() / ".local" / "bin");
    const auto env = programEnvironment(home, fake);
    struct Row {
        std::string scenario, status, hint;
    };
    // An empty hint means that the expected text is taken from the JSON record's sign-in
    // instructions. The second row's is fixed: the scripted standard error "boom" comes back as
    // "probe failed: boom".
    const std::vector<Row> rows{
        {R"({"signedIn":false})", "installed, not signed in", ""},
        {R"({"smoke":{"exitCode":3,"stderr":"boom"}})", "probe failed", "probe failed: boom"},
    };
    for (const auto& row : rows) {
        // Set before both runs, so that the JSON record and the text describe the same situation.
        fake.scenario(row.scenario);
        const auto json = runQuarryctl(env, {"detect", "--full", "--json"});
        ASSERT_EQ(json.status, 0) << json.err;
        const auto record = readinessObject(json.out);
        std::string hint = row.hint;
        if (hint.empty())
            hint = record.at("status").at("loginFlow").at("instructions").as_string().c_str();
        const auto text = runQuarryctl(env, {"detect", "--full"});
        // A probe that did not pass is a finding and not a failure of detect, so the status is
        // still 0.
        EXPECT_EQ(text.status, 0);
        // The version and path lines stay even then, because the program itself was found; the
        // hint follows them as the last line.
        EXPECT_EQ(text.out, "grok: " + row.status +
                                "\nversion: " + std::string(record.at("version").as_string()) +
                                "\npath: " + grok.string() + "\n" + hint + "\n")
            << row.scenario;
    }
}

TEST(ReadinessCommands, DetectWithoutAGrokCLIGivesTheInstallHint) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const auto manifest = GrokDefaults::grokManifest();
    // Stops the test before the optional values are dereferenced below.
    ASSERT_TRUE(manifest.setup && manifest.setup->installHint);
    // Neither the search path nor the temporary home's .local/bin holds a grok here.
    const auto run = runQuarryctl(env.with("PATH", "/nonexistent"), {"detect"});
    EXPECT_EQ(run.status, 0) << run.err;
    // With nothing found there is no version or path line, just the verdict and the hint.
    EXPECT_EQ(run.out, "grok: not installed\n" + *manifest.setup->installHint + "\n");
}

// Twenty monitors with the same operators: 15 per-monitor lines, 10 overlap pairs, and no runs
// hold 0 percent.
TEST(ReadinessCommands, HarvestStatsCapsItsListsAndTokenStatsReports) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    {
        // The stores and the backend live in this inner block, so they are destroyed before
        // quarryctl opens the same home in its own process.
        auto leads = std::make_shared<LeadStore>(home.root(), LeadStore::PreRewriteHook{},
                                                 LeadStore::ChangeNotifier([] {}));
        const QuarryBackend backend(QuarryBackendConfiguration{
            home.environment(), leads, std::make_shared<VoiceStore>(home.root()),
            std::make_shared<ContactStore>(home.root())});
        // The numbered names give distinct monitors whose ids share the prefix monitor-designers-.
        // Equal operators make every pair overlap fully: two shared words out of two is 1.00.
        // Twenty monitors form 20 * 19 / 2 = 190 pairs, far above the 10 shown, so the cap is
        // really reached.
        for (int i = 0; i < 20; ++i) {
            MonitorCreateRequest r{};
            r.name = "Designers " + std::to_string(i);
            r.find = "hiring designers";
            r.operators = "designer hiring";
            r.filters = MonitorFilters{"en", TweetType::original, {}, {}, {}, {}, {}};
            r.schedule = MonitorSchedule{MonitorScheduleKind::daily, "UTC", 9, 0, true, {}, {}};
            r.notify = true;
            // Asserted for each monitor, since the counts below would be misleading if one had not
            // been saved.
            ASSERT_TRUE(backend.monitors().monitorCreate(r, Timestamp::now()).persisted);
        }
    }
    const auto run = runQuarryctl(env, {"doctor", "harvest-stats"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = outputLines(run.out);
    // Five heading lines are read by index, and at least one line must follow them.
    ASSERT_GE(lines.size(), 6u) << run.out;
    EXPECT_TRUE(lines[0].starts_with("harvest-stats (since "));
    EXPECT_TRUE(lines[0].ends_with(" +0000)")) << lines[0];
    // The time differs on each run, so only its width is compared, against a sample of the same
    // format.
    EXPECT_EQ(lines[0].size(),
              std::string("harvest-stats (since 2026-01-01 00:00:00 +0000)").size());
    // With no runs the share has a zero divisor, and it must still print as 0%.
    EXPECT_EQ(lines[1], "  runs: 0  hwm-held: 0 (0%)");
    EXPECT_EQ(lines[2], "  search calls executed: 0  agent turns: 0");
    EXPECT_TRUE(lines[3].starts_with("  projected daily: ")) << lines[3];
    EXPECT_TRUE(lines[4].starts_with("  clusters: ")) << lines[4];
    std::size_t perMonitor = 0, pairs = 0;
    // The overlap heading flips this once. Monitor lines before it and pair lines after it begin
    // alike, so the position decides which counter grows.
    bool inPairs = false;
    for (std::size_t i = 5; i < lines.size(); ++i) {
        if (lines[i] == "  per-monitor:") continue;
        if (lines[i] == "  operator overlap (jaccard \u2265 0.5):") {
            inPairs = true;
            continue;
        }
        // An unknown line stops the test here, so it cannot be counted as a monitor or a pair.
        ASSERT_TRUE(lines[i].starts_with("    monitor-designers-")) << lines[i];
        if (inPairs) {
            ++pairs;
            EXPECT_NE(lines[i].find(" \u2194 monitor-designers-"), std::string::npos);
            EXPECT_TRUE(lines[i].ends_with(": 1.00")) << lines[i];
        } else {
            ++perMonitor;
            EXPECT_NE(lines[i].find(": runs=0 calls=0 avg=0.0 strong=0 cluster="),
                      std::string::npos)
                << lines[i];
        }
    }
    EXPECT_EQ(perMonitor, 15u);
    EXPECT_EQ(pairs, 10u);
    const auto json = runQuarryctl(env, {"doctor", "harvest-stats", "--json"});
    // The cap belongs to the text form; the JSON lists all twenty monitors.
    EXPECT_EQ(readinessObject(json.out).at("perMonitor").as_array().size(), 20u);

    const auto tokens = runQuarryctl(env, {"doctor", "token-stats"});
    EXPECT_EQ(tokens.status, 0) << tokens.err;
    const auto tokenLines = outputLines(tokens.out);
    ASSERT_GE(tokenLines.size(), 5u);
    EXPECT_EQ(tokenLines[0], "token-stats");
    EXPECT_TRUE(tokenLines[1].starts_with("  catalog tax: ")) << tokenLines[1];
    // The ratio line is optional, so later lines are found relative to `i`. Without it `i` stays 2
    // and the "fattest reads" heading is at 5; with it `i` is 3 and the heading at 6.
    std::size_t i = 2;
    if (tokenLines[i].starts_with("  catalog:payload ratio: ")) ++i;
    EXPECT_TRUE(tokenLines[i].starts_with("  projection: 100 posts in ")) << tokenLines[i];
    EXPECT_TRUE(tokenLines[i + 1].starts_with("  stress projection: 1000 posts in "))
        << tokenLines[i + 1];
    // The test accepts either verdict and pins just the wording.
    EXPECT_TRUE(tokenLines[i + 2] == "  slice3 deck gate: BUILD" ||
                tokenLines[i + 2] == "  slice3 deck gate: SKIP");
    // Requires at least one line after the heading; otherwise the loop below would pass without
    // checking anything.
    ASSERT_GT(tokenLines.size(), i + 4) << tokens.out;
    EXPECT_EQ(tokenLines[i + 3], "  fattest reads:");
    // regex_match must cover the whole line, so trailing text fails too. A line such as "
    // a_b/c_1: 812 bytes (~203 tokens)" fits; a capital letter in either name does not.
    const std::regex sample(R"(    [a-z_]+/[a-z_0-9]+: \d+ bytes \(~\d+ tokens\))");
    for (std::size_t k = i + 4; k < tokenLines.size(); ++k)
        EXPECT_TRUE(std::regex_match(tokenLines[k], sample)) << tokenLines[k];
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
