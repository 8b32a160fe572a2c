/*
 * Runs the quarryctl program as a child process and checks the status, standard output and
 * standard error of its grok and credentials commands. Each test makes a temporary home and builds
 * an environment over it, adding a fake Grok CLI or a fake X API where a command has to reach one.
 * State passes between runs only through the files in that home and the fakes, so the order of the
 * commands within a test matters: later ones read what earlier ones saved. Where a value depends
 * on the home or the moment, the "--json" form of the same command is decoded first and the text
 * form is compared with it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json.hpp>

#include "QuarryCore/Grok/GrokAskResult.h"
#include "QuarryCore/Grok/GrokCostReport.h"
#include "QuarryCore/Grok/GrokHealthStatus.h"
#include "QuarryCore/Grok/GrokPreferences.h"
#include "QuarryCore/Grok/GrokSessionsJSON.h"
#include "QuarryCore/Grok/GrokWarmResult.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/JSONParser.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeXAPI.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// The expected texts end with their own newline, and the synopsis has to match the program's word
// for word, so a new option of the command has to be added here too.
const std::string askUsage =
    "usage: quarryctl grok ask \"<prompt>\" [--context-id id] [--context text] "
    "[--model grok-build] [--cwd path] [--fresh] [--json]\n";
const std::string economyUsage = "usage: quarryctl grok economy [on|off|status] [--json]\n";
const std::string modeUsage =
    "usage: quarryctl grok x-api-mode <disabled|fallback|always> [--json]\n";
const std::string credentialsUsage = "usage: quarryctl credentials x-api set|forget [--json]\n";
// Expected when the variable is empty or holds only white space, whether or not a token is given
// among the words.
const std::string setUp =
    "Set QUARRY_X_API_KEY in the environment, then run: quarryctl credentials x-api set\n";
// The one expected text here that carries its error code; the usage lines above stand without one.
const std::string modelRefused =
    "CLI_USAGE_ERROR: Model id must start with a letter or digit and hold only letters, digits "
    "and ._:/-\n";

// Usage slips in the one failure form; a model that is not a plain id is
// refused before any Grok process starts; the token is never read from the words.
TEST(GrokCommands, UsageLinesAndRefusals) {
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    FakeGrok::install(home.home() / ".local" / "bin");
    const auto env = programEnvironment(home, fake);
    // One refused command line: its words, the variables added to the environment, the exit status
    // and the message expected for it.
    struct Case {
        std::vector<std::string> words;
        QuarryEnvironment::Variables env;
        int status;
        std::string err;
    };
    // The rows cover a missing prompt, an unknown mode word, a missing or unknown action, a blank
    // token and a bad model id. " \t\n" has to count as no token. "--model=--help" ties the value
    // to the option with "=", so it must reach the model check and be refused there, not be taken
    // as a request for help.
    const std::vector<Case> cases{
        {{"grok", "ask"}, {}, 2, askUsage},
        {{"grok", "ask", "--json", "--context-id", "c"}, {}, 2, askUsage},
        {{"grok", "economy", "maybe", "--json"}, {}, 2, economyUsage},
        {{"grok", "x-api-mode", "sometimes"}, {}, 2, modeUsage},
        {{"credentials", "x-api"}, {}, 2, credentialsUsage},
        {{"credentials", "x-api", "help", "--json"}, {}, 2, credentialsUsage},
        {{"credentials", "x-api", "set", "--json"}, {{"QUARRY_X_API_KEY", " \t\n"}}, 2, setUp},
        {{"credentials", "x-api", "set", "token-in-argv"}, {{"QUARRY_X_API_KEY", ""}}, 2, setUp},
        {{"grok", "ask", "hi", "--model=--help"}, {}, 2, modelRefused},
        {{"grok", "ask", "hi", "--model", "grok build"}, {}, 2, modelRefused},
        {{"grok", "warm", "--model=-x"}, {}, 2, modelRefused},
        {{"grok", "forget", "--model", "a;b"}, {}, 2, modelRefused},
    };
    // The environment is built anew for each row because its variables differ, but over the same
    // home and fake, so the fake's record covers the whole loop. The last argument is the
    // command's first two words, such as "grok ask"; a row with fewer than two words would throw
    // from at().
    for (const auto& c : cases)
        expectUsageSlip(runQuarryctl(programEnvironment(home, fake, c.env), c.words), c.words,
                        c.err, c.words.at(0) + " " + c.words.at(1));
    // With "--json" the refusal is the failure object on standard output.
    const auto json = runQuarryctl(env, {"grok", "warm", "--model", "x y", "--json"});
    EXPECT_EQ(json.status, 2);
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json::parse(json.out).at("error").at("code"), "CLI_USAGE_ERROR");
    // Checked after all the refusals, the "--json" one included: a single start by any of them
    // would leave an entry here.
    EXPECT_TRUE(fake.entries().empty()) << "no Grok process was started";
}

// The rows share one home and run in order, so each answer rests on the changes before it. Moving
// a row changes what the later ones and the final checks should expect.
TEST(GrokCommands, EconomyAndXApiModeReadAndSave) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    struct Case {
        std::vector<std::string> words;
        // Left empty when the output is not compared, as for the "--json" row; its status and
        // standard error are still checked.
        std::string out;
    };
    // Economy goes off, on, then off again by "0"; the mode goes to fallback, is read back, then
    // goes to always by "on" and to disabled by "off". The capitals in "ON" and "Fallback" show
    // that case does not matter and that the answer prints the plain lower-case name.
    const std::vector<Case> cases{
        {{"grok", "economy"}, "Grok economy mode: off\n"},
        {{"grok", "economy", "ON"}, "Grok economy mode: on\n"},
        {{"grok", "x-api-mode", "Fallback"}, "X API harvest mode: fallback\n"},
        {{"grok", "x-api-mode"}, "X API harvest mode: fallback\n"},
        {{"grok", "x-api-mode", "on"}, "X API harvest mode: always\n"},
        {{"grok", "economy", "0"}, "Grok economy mode: off\n"},
        {{"grok", "x-api-mode", "off", "--json"}, ""},
    };
    for (const auto& c : cases) {
        const auto run = runQuarryctl(env, c.words);
        EXPECT_EQ(run.status, 0) << c.words.back();
        EXPECT_EQ(run.err, "") << c.words.back();
        if (!c.out.empty()) {
            EXPECT_EQ(run.out, c.out) << c.words.back();
        }
    }
    // The end state of the rows, read by a new process: economy off from "0", mode disabled from
    // "off".
    const auto saved = runQuarryctl(env, {"grok", "economy", "status", "--json"});
    EXPECT_EQ(CoreJSON::decode<GrokPreferences>(saved.out),
              (GrokPreferences{false, XAPIMode::disabled}));
    // Another word for "on". The read after it shows that saving one preference leaves the other
    // as it was: economy is now true and the mode still disabled.
    EXPECT_EQ(runQuarryctl(env, {"grok", "economy", "enable"}).out, "Grok economy mode: on\n");
    EXPECT_EQ(
        CoreJSON::decode<GrokPreferences>(runQuarryctl(env, {"grok", "x-api-mode", "--json"}).out),
        (GrokPreferences{true, XAPIMode::disabled}));
}

// A preference that could not be saved is an error, never the new mode printed as if saved;
// reading the preferences still works.
TEST(GrokCommands, APreferenceThatCannotBeSavedFailsWithTheReason) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // The folder made at the lock's path gets a child "x", so it is not empty and a plain remove
    // cannot clear it out of the way.
    const auto settings = home.root() / "Settings";
    // A folder where the preferences' lock file should be.
    std::filesystem::create_directories(settings / ".grok-preferences.json.lock" / "x");
    // Only the start of the line is fixed here; what follows the last colon is the cause, which is
    // left unchecked.
    const std::string reason =
        "error: SETTINGS_WRITE_FAILED: Settings/grok-preferences.json could not "
        "be saved: ";
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"grok", "economy", "on"}, {"grok", "x-api-mode", "always"}}) {
        SCOPED_TRACE(words.back());
        const auto run = runQuarryctl(env, words);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with(reason)) << run.err;
        // The same change asked for with "--json": the failure then has to be an object on
        // standard output, still with status 1.
        auto json = words;
        json.push_back("--json");
        const auto failed = runQuarryctl(env, json);
        EXPECT_EQ(failed.status, 1);
        EXPECT_TRUE(failed.out.starts_with(R"({"success":false,"error":{)")) << failed.out;
    }
    // Both failed changes must leave nothing behind: economy reads as off, its value in a fresh
    // home, and no preferences file was made.
    EXPECT_EQ(runQuarryctl(env, {"grok", "economy"}).out, "Grok economy mode: off\n");
    EXPECT_FALSE(std::filesystem::exists(settings / "grok-preferences.json"));
}

// Two processes that change different settings of one file at the same moment both keep their
// change: each reads, changes and writes the file under its lock.
TEST(GrokCommands, TwoProcessesSettingDifferentPreferencesLoseNothing) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const std::vector<std::pair<XAPIMode, std::string>> modes{{XAPIMode::fallback, "fallback"},
                                                              {XAPIMode::always, "always"},
                                                              {XAPIMode::disabled, "disabled"}};
    // Spawns without waiting, which runQuarryctl cannot do, since it returns only a finished run's
    // status and output. Two calls in a row therefore leave both children running at once.
    auto start = [&env](std::vector<std::string> words) {
        Subprocess::Options options;
        options.executable = QUARRYCTL_PATH;
        options.arguments = std::move(words);
        options.environment = childEnvironment(env);
        return Subprocess::spawn(options);
    };
    // Economy repeats every 2 rounds and the mode every 3, so 6 rounds go through all the pairs.
    // Both values differ from the round before: round 0 saves on and fallback, round 1 off and
    // always. A lost write in round 1 would leave fallback or on in the file and fail that same
    // round; with an unchanged value the loss would go unseen.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool economy = round % 2 == 0;
        const auto& mode = modes[static_cast<std::size_t>(round) % modes.size()];
        auto first = start({"grok", "economy", economy ? "on" : "off"});
        auto second = start({"grok", "x-api-mode", mode.second});
        ASSERT_TRUE(first.ok());
        ASSERT_TRUE(second.ok());
        // One deadline for the two children together: the second gets only what the first left of
        // the 60 seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (auto* child : {&first.value(), &second.value()}) {
            const auto exit = child->wait(deadline);
            ASSERT_TRUE(exit);
            EXPECT_EQ(exit->exitCode, 0);
        }
        // Read only after both children have exited, so the file holds the outcome of both writes.
        const auto saved = runQuarryctl(env, {"grok", "economy", "status", "--json"});
        ASSERT_EQ(saved.status, 0) << saved.err;
        EXPECT_EQ(CoreJSON::decode<GrokPreferences>(saved.out),
                  (GrokPreferences{economy, mode.first}));
    }
}

// One-shot calls through the fake Grok CLI: the captured session, then its resume, listed and
// invalidated; a failed call prints the result's error.
TEST(GrokCommands, AskSessionsAndForgetThroughTheFakeCLI) {
    // The steps build on one session: the first ask makes S-1, the second resumes it, then it is
    // listed and invalidated. The failing calls come last because the scenario set for them
    // changes how the fake answers.
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    FakeGrok::install(home.home() / ".local" / "bin");
    const auto env = programEnvironment(home, fake);

    const auto first = runQuarryctl(env, {"grok", "ask", "hello there", "--cold"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "Hello\n");
    EXPECT_EQ(first.err, "[grok session S-1]\n");

    const auto again = runQuarryctl(env, {"grok", "ask", "--prompt", "second question", "--cold"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "Hello\n");
    EXPECT_EQ(again.err, "[grok resumed S-1]\n");
    // The last entry is the call just made. The prompt is looked for inside each word, since it
    // may be sent with other text around it.
    bool promptSent = false;
    for (const auto& word : fake.argv(fake.entries().size() - 1))
        promptSent = promptSent || word.find("second question") != std::string::npos;
    EXPECT_TRUE(promptSent);

    const auto json = runQuarryctl(env, {"grok", "sessions", "--json"});
    const auto sessions = CoreJSON::decode<GrokSessionsJSON>(json.out);
    ASSERT_EQ(sessions.sessions.size(), 1u);
    // The folder and the time of last use are known only from the run itself, so the text listing
    // is checked against those of the JSON listing.
    const auto& s = sessions.sessions[0];
    const auto text = runQuarryctl(env, {"grok", "sessions"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(outputLines(text.out),
              (std::vector<std::string>{"default \u00B7 grok-build \u00B7 active", "  vendor: S-1",
                                        "  cwd: " + s.workingDir,
                                        "  last used: " + commandDateText(s.lastUsedAt)}));

    // Forgetting a context that has no sessions is a success with an empty list, and it leaves the
    // default context's session active for the next step.
    const auto other = runQuarryctl(env, {"grok", "forget", "other", "--json"});
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(CoreJSON::decode<GrokSessionsJSON>(other.out).contextId, "other");
    EXPECT_TRUE(CoreJSON::decode<GrokSessionsJSON>(other.out).sessions.empty());
    // The option wins over the positional.
    const auto forgot = runQuarryctl(env, {"grok", "forget", "other", "--context-id", "default"});
    EXPECT_EQ(forgot.out, "invalidated 1 Grok session(s) for default\n");
    // An invalidated session stays in the list with its vendor id, folder and time of last use;
    // only its state word changes.
    EXPECT_EQ(runQuarryctl(env, {"grok", "sessions"}).out,
              "default \u00B7 grok-build \u00B7 invalidated\n"
              "  vendor: S-1\n  cwd: " +
                  s.workingDir + "\n  last used: " + commandDateText(s.lastUsedAt) + "\n");
    EXPECT_EQ(runQuarryctl(env, {"grok", "sessions", "--context-id", "nobody"}).out,
              "(no Grok vendor sessions)\n");

    // An empty prompt is the runtime's to refuse: an operation failure, not a usage error.
    const auto blank = runQuarryctl(env, {"grok", "ask", "", "--cold"});
    EXPECT_EQ(blank.status, 1);
    EXPECT_EQ(blank.out, "");
    EXPECT_FALSE(blank.err.empty());

    // From here on the fake CLI writes an error and exits with 1 when called.
    fake.scenario(R"({"call":{"stderr":"Error: boom\n","exitCode":1}})");
    const auto failed = runQuarryctl(env, {"grok", "ask", "again", "--cold", "--fresh"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    // Only the shape is checked at this point, a code, a colon and a closing newline; the exact
    // text is compared below with the error of the JSON form.
    EXPECT_NE(failed.err.find(": "), std::string::npos) << failed.err;
    EXPECT_EQ(failed.err.back(), '\n');
    const auto failedJSON =
        runQuarryctl(env, {"grok", "ask", "again", "--cold", "--fresh", "--json"});
    EXPECT_EQ(failedJSON.status, 1);
    // With "--json" a failed call prints the ask result itself, with success false and the error
    // inside. The text form has to be the same code and message, although the two come from
    // separate runs.
    const auto result = CoreJSON::decode<GrokAskResult>(failedJSON.out);
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(failed.err, failureText(result.error->code, result.error->message));
}

// Without a Grok CLI the warm worker cannot start: the result's error, status 1 in both forms.
TEST(GrokCommands, WarmWithoutAGrokCLIFails) {
    // No fake is installed in this home, and that is what makes the start fail.
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const auto json = runQuarryctl(env, {"grok", "warm", "--json"});
    EXPECT_EQ(json.status, 1);
    const auto result = CoreJSON::decode<GrokWarmResult>(json.out);
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error);
    const auto text = runQuarryctl(env, {"grok", "warm"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, failureText(result.error->code, result.error->message));
}

// The warm worker is the ACP agent of the fake CLI.
TEST(GrokCommands, WarmAndAWarmAsk) {
    // The scenario variable sets how the fake's agent answers. The cold asks of the earlier test
    // do without it.
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    FakeGrok::install(home.home() / ".local" / "bin");
    const auto env = programEnvironment(home, fake, {{"ACP_PEER_SCENARIO", "turn"}});

    const auto warm = runQuarryctl(env, {"grok", "warm", "--context-id", "w"});
    ASSERT_EQ(warm.status, 0) << warm.err;
    EXPECT_EQ(warm.out, "Grok warm worker ready\n");
    EXPECT_EQ(warm.err, "[grok warm session peer-session-1]\n");
    const auto warmJSON = runQuarryctl(env, {"grok", "warm", "--json"});
    EXPECT_EQ(warmJSON.status, 0);
    EXPECT_TRUE(CoreJSON::decode<GrokWarmResult>(warmJSON.out).success);

    // Without "--cold" the ask goes through the warm worker. The bracketed line on standard error
    // tells the two apart: "[grok warm session " here, "[grok session " or "[grok resumed " for a
    // cold call.
    const auto ask = runQuarryctl(env, {"grok", "ask", "ping"});
    ASSERT_EQ(ask.status, 0) << ask.err;
    EXPECT_NE(ask.out.find("ping"), std::string::npos) << ask.out;
    EXPECT_TRUE(ask.err.starts_with("[grok warm session ")) << ask.err;
}

// Builds the expected text of the cost report from its decoded JSON form, so budgets, caps and
// estimates are not written out a second time here. `middle` takes the lines that appear only when
// their counters are above zero; they stand between the calls and the live monitors.
std::vector<std::string> expectedCostLines(const GrokCostReport& r,
                                           std::vector<std::string> middle) {
    std::vector<std::string> out{
        "Grok cost report", std::string("  economy mode: ") + (r.economyMode ? "on" : "off"),
        "  calls today: " + std::to_string(r.snapshot.callsToday) + " (budget " +
            std::to_string(r.effectivePolicy.dailyCallBudget) + ")"};
    out.insert(out.end(), middle.begin(), middle.end());
    out.push_back("  live monitors: " + std::to_string(r.estimate.liveMonitorCount));
    out.push_back("  est. calls/day: " + std::to_string(r.estimate.estimatedCallsPerDay) +
                  " (daily schedules: ~" + std::to_string(r.estimate.estimatedCallsIfAllDaily) +
                  ")");
    out.push_back("  caps: rungs\u2264" + std::to_string(r.effectivePolicy.maxRungsPerRun) +
                  " catch-up\u2264" + std::to_string(r.effectivePolicy.catchUpMaxRungs) +
                  " concurrent=" + std::to_string(r.effectivePolicy.maxConcurrentCalls));
    out.push_back("");
    out.push_back(r.estimate.guidance);
    return out;
}

// Zero counters leave out the by-kind, input and X API lines of the cost report; the health
// report shows the X API reads even at zero.
TEST(GrokCommands, CostAndHealthReports) {
    // The reports are read twice: first in a fresh home, then after a health file with counters
    // has been put into it.
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const auto fresh = runQuarryctl(env, {"grok", "cost", "--json"});
    const auto report = CoreJSON::decode<GrokCostReport>(fresh.out);
    EXPECT_EQ(outputLines(runQuarryctl(env, {"grok", "cost"}).out), expectedCostLines(report, {}));

    const auto health = runQuarryctl(env, {"grok", "health"});
    EXPECT_EQ(health.status, 0);
    const auto status =
        CoreJSON::decode<GrokHealthStatus>(runQuarryctl(env, {"grok", "health", "--json"}).out);
    ASSERT_TRUE(status.harvestFallback);
    // The counters and the circuit of a fresh home are written out. Whether Grok is available,
    // which backend is active and whether monitors are paused are taken from the JSON form, so
    // either state passes as long as both forms agree.
    std::vector<std::string> expected{
        "Grok health",
        std::string("  monitors paused: ") + (status.monitorsPaused ? "yes" : "no"),
        "  circuit open: false",
        "  quota blocked: false",
        "  calls today: 0",
        "  x api reads today: 0 (~$0.00 est.)",
        "  harvest backend: " + status.harvestFallback->activeBackend.value_or("none"),
        "  x api mode: disabled",
        std::string("  grok available: ") +
            (status.harvestFallback->grokAvailable ? "true" : "false"),
        "  x api available: false"};
    // The message is optional, and its blank line comes only with it; the blank line before the
    // closing sentence is there in both cases.
    if (status.userMessage) {
        expected.push_back("");
        expected.push_back(*status.userMessage);
    }
    // Below the lines agents read, the state in words.
    expected.push_back("");
    expected.push_back(status.monitorsPaused
                           ? "Monitors are paused: neither Grok nor the X API can search now."
                           : "Grok is ready: monitors search through it on their schedules.");
    EXPECT_EQ(outputLines(health.out), expected);

    // Today's counters, as the health file keeps them.
    std::filesystem::create_directories(home.root() / "Settings");
    // The start of the day is set to now so that the counters count as today's. The stream is a
    // temporary, closed at the end of the statement, so the file is complete before the next
    // process reads it.
    std::ofstream(home.root() / "Settings" / "grok-health.json")
        << R"({"callsToday":3,"callsByKindToday":{"search":2,"judge":1},"estimatedInputCharsToday":4001,"xApiReadsToday":3,"xApiEstimatedUsdToday":1.239,"callsDayStart":")"
        << *Timestamp::now().rfc3339() << R"(","circuitOpen":true})";
    const auto busy =
        CoreJSON::decode<GrokCostReport>(runQuarryctl(env, {"grok", "cost", "--json"}).out);
    EXPECT_EQ(busy.snapshot.callsToday, 3);
    // The kinds print in order of name, judge before search, though the file has them the other
    // way round. 4001 characters at four to a token are 1000.25, shown as ~1000, and 1.239 dollars
    // is rounded to $1.24.
    EXPECT_EQ(outputLines(runQuarryctl(env, {"grok", "cost"}).out),
              expectedCostLines(busy, {"  by kind: judge=1, search=2",
                                       "  est. input chars today: 4001 (~1000 tokens)",
                                       "  x api reads today: 3 (~$1.24 est.)"}));
    const auto busyHealth = outputLines(runQuarryctl(env, {"grok", "health"}).out);
    // Guards the fixed positions read below, the highest being 5; with fewer lines the test stops
    // here instead of reading past the end.
    ASSERT_GE(busyHealth.size(), 6u);
    EXPECT_EQ(busyHealth[2], "  circuit open: true");
    EXPECT_EQ(busyHealth[4], "  calls today: 3");
    EXPECT_EQ(busyHealth[5], "  x api reads today: 3 (~$1.24 est.)");
    // With the circuit open and no X API key, nothing can search: that is what is said.
    EXPECT_EQ(busyHealth.back(), "Monitors are paused: neither Grok nor the X API can search now.");
}

// The token is read from QUARRY_X_API_KEY, trimmed, verified by one search against the X API
// and saved; a saved token turns a disabled X API mode to fallback.
TEST(GrokCommands, CredentialsSetAndForgetAgainstTheFakeXAPI) {
    // The key is given per run through env.with, so the runs on plain `env` show what was saved
    // and not what the environment holds.
    TemporaryHome home;
    FakeXAPI xapi;
    xapi.acceptOnly("good-token");
    const auto env = home.programEnvironment({{"QUARRY_X_API_BASE_URL", xapi.baseURL()}});

    // Even with "--json" this failure is an error line on standard error, and standard output
    // stays empty.
    const auto rejected = runQuarryctl(env.with("QUARRY_X_API_KEY", "typo"),
                                       {"credentials", "x-api", "set", "--json"});
    EXPECT_EQ(rejected.status, 1);
    EXPECT_EQ(rejected.out, "");
    EXPECT_TRUE(rejected.err.starts_with("error: X_API_AUTH_FAILED: X API token not saved: "))
        << rejected.err;
    EXPECT_EQ(rejected.err.find("typo"), std::string::npos) << "the token is never shown";
    // A refused token must not switch the mode: it is still disabled, which lets the later change
    // to fallback be put down to the accepted one.
    EXPECT_EQ(runQuarryctl(env, {"grok", "x-api-mode"}).out, "X API harvest mode: disabled\n");

    // The spaces and the newline around the token must be gone from the header the X API receives,
    // and the action word is taken in capitals too.
    const auto saved = runQuarryctl(env.with("QUARRY_X_API_KEY", "  good-token\n"),
                                    {"credentials", "x-api", "SET"});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "X API Bearer Token verified and saved.\n");
    // One request for the refused token and one for the accepted one; reading the mode in between
    // made none. The count is asserted first because back() needs a request to be there.
    ASSERT_EQ(xapi.requestCount(), 2u);
    EXPECT_EQ(xapi.requests().back().authorization, "Bearer good-token");
    EXPECT_EQ(runQuarryctl(env, {"grok", "x-api-mode"}).out, "X API harvest mode: fallback\n");

    // Saving the same token again succeeds and leaves the mode at fallback; with "--json" the
    // answer is the preferences after the save.
    const auto again = runQuarryctl(env.with("QUARRY_X_API_KEY", "good-token"),
                                    {"credentials", "x-api", "set", "--json"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(CoreJSON::decode<GrokPreferences>(again.out),
              (GrokPreferences{false, XAPIMode::fallback}));
    const auto forgot = runQuarryctl(env, {"credentials", "x-api", "forget", "--json"});
    EXPECT_EQ(forgot.status, 0);
    EXPECT_EQ(json::parse(forgot.out), json::parse(R"({"forgotten":true})"));
    // A second removal, with the token already gone, still prints that it was removed.
    EXPECT_EQ(runQuarryctl(env, {"credentials", "x-api", "Forget"}).out,
              "X API Bearer Token removed.\n");
    // No key is in this environment, so with the saved token removed the X API has to be reported
    // as unavailable.
    const auto health =
        CoreJSON::decode<GrokHealthStatus>(runQuarryctl(env, {"grok", "health", "--json"}).out);
    ASSERT_TRUE(health.harvestFallback);
    EXPECT_FALSE(health.harvestFallback->xApiAvailable);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
