/*
 * Sends requests through f.service.ask to one-shot runs of a fake grok and compares the returned
 * result, the argv, folder and environment that the fake logged, and the health counters. A
 * scenario in JSON sets what the fake prints, how long it sleeps and how it exits; without one it
 * answers Hello and names a session. The order of calls within a test matters, because a
 * successful call saves a session that the next call with the same context, model and folder
 * resumes. The last test stands apart and checks shell quoting with a real bash.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "QuarryCore/Grok/GrokQuotaDetector.h"
#include "QuarryCore/Platform/ProcessVariables.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/support/FakeGrokService.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
using namespace std::chrono_literals;

// Leaves preferWarm and workingDir at their defaults, so the call runs cold in the service's
// scratch folder unless a test changes them. Context id and model are part of the session key, so
// two plain requests made here share one session.
GrokAskRequest request(std::string prompt, std::string contextId = "ctx-1") {
    GrokAskRequest r;
    r.prompt = std::move(prompt);
    r.contextId = std::move(contextId);
    r.model = "grok-build";
    r.callKind = GrokCallKind::search;
    return r;
}

// The argv of every one-shot call the fake answered (version runs left out).
std::vector<std::vector<std::string>> callArgvs(const testing::FakeGrok& fake) {
    std::vector<std::vector<std::string>> out;
    auto entries = fake.entries();
    // fake.argv takes an entry's position in the whole log, so the loop keeps the unfiltered
    // index.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto mode = entries[i].at("mode").as_string();
        // Resumed runs are logged under a mode of their own. Both modes are let through, so the
        // list holds the calls in the order they were made.
        if (mode == "call" || mode == "resume") out.push_back(fake.argv(i));
    }
    return out;
}

// The argv of a plain search request, word for word. Tests compare whole vectors, so a flag that
// is moved, added or dropped fails them.
std::vector<std::string> manifestArgs(const std::string& prompt, const std::string& cwd) {
    return {"-p",
            prompt,
            "-m",
            "grok-build",
            "--output-format",
            "streaming-json",
            "--always-approve",
            "--no-wait-for-background",
            "--no-subagents",
            "--disable-web-search",
            "--cwd",
            cwd};
}

// Extra arguments are expected after the common ones, as with `--resume S-1`. The first list is
// taken by value, so the caller's copy does not change.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(GrokColdCall, ComposesTheManifestArgvResumesTheSavedSessionAndStartsAfreshWhenAsked) {
    testing::FakeGrokService f;
    const auto scratch = f.scratch().string();

    // The blanks and the line break around prompt and context are there to be trimmed. The first
    // argv below holds the clean text under `Context:` and `Request:`, while lastPrompt keeps just
    // the prompt, without the context.
    auto first = request("  find founders \n");
    first.context = "  launch week  ";
    auto r1 = f.service.ask(first);
    ASSERT_TRUE(r1.success) << (r1.error ? r1.error->message : "");
    EXPECT_EQ(r1.answer, "Hello");
    EXPECT_EQ(r1.workingDir, scratch);
    EXPECT_FALSE(r1.resumed);
    EXPECT_FALSE(r1.warm);
    EXPECT_EQ(r1.exitCode, 0);
    EXPECT_EQ(r1.capturedSessionId, "S-1");
    ASSERT_TRUE(r1.session);
    EXPECT_EQ(r1.session->vendorSessionId, "S-1");
    EXPECT_EQ(r1.session->lastPrompt, "find founders");
    // The key ties the record to context, grok, model and folder. The next request has the same
    // four values and therefore resumes S-1.
    EXPECT_EQ(r1.session->key(), (GrokSessionRecord::Key{"ctx-1", "grok", "grok-build", scratch}));

    auto r2 = f.service.ask(request("again"));
    ASSERT_TRUE(r2.success);
    EXPECT_TRUE(r2.resumed);
    EXPECT_EQ(r2.resumeSessionIdUsed, "S-1");
    // The same saved record, refreshed.
    ASSERT_TRUE(r2.session);
    EXPECT_EQ(r2.session->id, r1.session->id);
    EXPECT_EQ(r2.session->lastPrompt, "again");

    auto fresh = request("new topic");
    // A resumable record exists at this point, so a run without `--resume` can only be due to this
    // flag.
    fresh.fresh = true;
    auto r3 = f.service.ask(fresh);
    ASSERT_TRUE(r3.success);
    EXPECT_FALSE(r3.resumed);
    EXPECT_EQ(r3.capturedSessionId, "S-2");

    auto argvs = callArgvs(f.fake);
    ASSERT_EQ(argvs.size(), 3u);
    EXPECT_EQ(argvs[0], manifestArgs("Context:\nlaunch week\n\nRequest:\nfind founders", scratch));
    EXPECT_EQ(argvs[1], plus(manifestArgs("again", scratch), {"--resume", "S-1"}));
    EXPECT_EQ(argvs[2], manifestArgs("new topic", scratch));
    // The log also holds the version runs, so they too must have started in the scratch folder.
    for (auto& e : f.fake.entries()) EXPECT_EQ(e.at("cwd").as_string(), scratch);

    // The fresh call replaced the old record: one active record, the new vendor session.
    auto listed = f.service.sessions(std::string("ctx-1")).sessions;
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].vendorSessionId, "S-2");
    EXPECT_EQ(listed[0].status, GrokSessionStatus::active);
    // The second call kept the id of the first record, so a different id here means a new record
    // and not a refreshed one.
    EXPECT_NE(listed[0].id, r1.session->id);

    auto health = f.health->currentSnapshot();
    // Three requests give three counted calls; the version runs are not counted.
    EXPECT_EQ(health.callsToday, 3);
    EXPECT_EQ(health.callsByKindToday["search"], 3);
    EXPECT_EQ(health.consecutiveFailures, 0);
    EXPECT_TRUE(health.lastSuccessAt);
}

TEST(GrokColdCall, RequestFieldsShapeTheArguments) {
    // Each row changes a plain request and changes the plain argv to match, so it states only the
    // difference that one field makes.
    struct Case {
        const char* name;
        std::function<void(GrokAskRequest&)> change;
        std::function<std::vector<std::string>(std::vector<std::string>)> expected;
    };
    // std::erase removes each word equal to the given one. That is enough for flags without a
    // value; one with a value would leave the value behind.
    auto without = [](std::vector<std::string> args, const std::string& word) {
        std::erase(args, word);
        return args;
    };
    // An empty tool restriction counts as none and adds no flag, while a limit of zero turns is a
    // real value and is passed on as `--max-turns 0`. With both set, `--tools` comes before
    // `--max-turns`.
    const std::vector<Case> cases = {
        {"web search on", [](GrokAskRequest& r) { r.enableWebSearch = true; },
         [&](auto a) { return without(a, "--disable-web-search"); }},
        {"empty tool restriction", [](GrokAskRequest& r) { r.toolRestriction = ""; },
         [](auto a) { return a; }},
        {"tool restriction", [](GrokAskRequest& r) { r.toolRestriction = "x_search"; },
         [](auto a) {
             return plus(a, {"--tools", "x_search"});
         }},
        {"zero turns", [](GrokAskRequest& r) { r.maxTurns = 0; },
         [](auto a) {
             return plus(a, {"--max-turns", "0"});
         }},
        {"both",
         [](GrokAskRequest& r) {
             r.toolRestriction = "t";
             r.maxTurns = 12;
         },
         [](auto a) {
             return plus(a, {"--tools", "t", "--max-turns", "12"});
         }},
        // Turns over outside text that need no tools never auto-approve.
        {"drafting", [](GrokAskRequest& r) { r.callKind = GrokCallKind::draft; },
         [&](auto a) { return without(a, "--always-approve"); }},
        {"judging", [](GrokAskRequest& r) { r.callKind = GrokCallKind::judge; },
         [&](auto a) { return without(a, "--always-approve"); }},
        {"composing", [](GrokAskRequest& r) { r.callKind = GrokCallKind::compose; },
         [](auto a) { return a; }},
        {"liveness", [](GrokAskRequest& r) { r.callKind = GrokCallKind::liveness; },
         [](auto a) { return a; }},
    };
    testing::FakeGrokService f;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = request("q");
        // The rows share one service, folder and model. Without a new context id the second row
        // would resume the session of the first and get an unexpected `--resume`.
        r.contextId = "ctx-" + std::to_string(++n);
        r.workingDir = (f.temp.base() / "work").string();
        // The child is started inside this folder, so it has to exist before the call.
        std::filesystem::create_directories(*r.workingDir);
        c.change(r);
        ASSERT_TRUE(f.service.ask(r).success);
        EXPECT_EQ(callArgvs(f.fake).back(), c.expected(manifestArgs("q", *r.workingDir)));
        EXPECT_EQ(f.fake.entries().back().at("cwd").as_string(), *r.workingDir);
    }
}

// The gateway's children are given the environment it is handed, which this process does not
// share, and never the product's secrets: every CLI run, and the warm agent's launch.
TEST(GrokColdCall, TheChildrenSeeTheHandedEnvironmentWithoutTheProductsSecrets) {
    testing::FakeGrokService f;
    // FAKE_GROK_LOG_ENV lists the variables that the fake writes to its log. A variable that the
    // child did not receive is logged as null, which is how the missing secrets are recognised
    // below.
    const auto handed =
        f.environment.with("QUARRY_JUDGE_TOKEN", "judge-secret")
            .with("QUARRY_X_API_KEY", "x-secret")
            .with("QY_VISIBLE", "kept")
            .with("FAKE_GROK_LOG_ENV", "QUARRY_JUDGE_TOKEN,QUARRY_X_API_KEY,QY_VISIBLE");
    // If this process already had QY_VISIBLE, finding it in a child would not prove that it came
    // from the handed environment.
    ASSERT_FALSE(ProcessVariables::find("QY_VISIBLE"));
    std::vector<QuarryEnvironment> launched;
    testing::FakeGrokService::Options options;
    options.warmTransportFactory =
        [&launched](
            const WarmGrokLaunch& launch) -> Result<std::shared_ptr<ACPTransport>, FileError> {
        launched.push_back(launch.environment);
        // The launch is noted first and then refused, so its environment can be checked without
        // any agent being started.
        return FileError{EPERM, "not started here"};
    };
    auto service = f.handedService(handed, std::move(options));

    ASSERT_TRUE(service.ask(request("q")).success);
    auto warm = request("q", "ctx-warm");
    warm.preferWarm = true;
    warm.allowColdFallback = true;
    // The refused agent falls back to a CLI run, logged like the first.
    EXPECT_TRUE(service.ask(warm).success);
    // Two calls give at least two entries; version runs may add more, so the number is not fixed.
    ASSERT_GE(f.fake.entries().size(), 2u);
    for (auto& e : f.fake.entries()) {
        SCOPED_TRACE(boost::json::serialize(e));
        const auto& logged = e.at("env").as_object();
        EXPECT_TRUE(logged.at("QUARRY_JUDGE_TOKEN").is_null());
        EXPECT_TRUE(logged.at("QUARRY_X_API_KEY").is_null());
        EXPECT_EQ(logged.at("QY_VISIBLE"), "kept");
    }
    // The agent's launch carries the handed environment; its transport takes the secrets out.
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].value("QY_VISIBLE"), "kept");
}

// One failed run and what ask must report for it. An absent exitCode stands for a run that was
// ended at the time limit and so has no exit code of its own. In these rows requiresManual and
// retryable are opposites: a failure that a person must settle is not worth repeating unchanged.
struct Failure {
    const char* name;
    const char* scenario;
    std::string code;
    std::string message; // empty: not compared
    bool requiresManual;
    bool retryable;
    std::optional<std::int32_t> exitCode;
};

TEST(GrokColdCall, EachFailedRunMapsToItsEnvelopeAndOneHealthFailure) {
    DriverManifest manifest = GrokDefaults::grokManifest();
    // The sleeping scenarios last 5 s, so a limit of 1 s is what ends them.
    manifest.invoke->timeoutSeconds = 1;
    const std::string signIn = manifest.setup->loginFlow->instructions;
    // The text of a run is looked at before the way it ended: the first row prints a 401 line and
    // then hits the limit, yet it reports a missing sign-in. The id 1740155 also contains 401, but
    // inside a longer number, so it must not match. `Operation NOT Permitted` is recognised
    // whatever its case, and `  boom` is trimmed to `boom`.
    const std::vector<Failure> cases = {
        {"sign-in text wins over the time-out",
         R"({"call":{"stdout":"HTTP 401 from server\n","sleepMs":5000}})", "GROK_AUTH_REQUIRED",
         signIn, true, false, std::nullopt},
        {"signed out", R"({"signedIn":false})", "GROK_AUTH_REQUIRED", signIn, true, false, 1},
        {"time-out", R"({"call":{"stdout":"","sleepMs":5000}})", "GROK_TIMEOUT",
         "grok did not produce output before the timeout", false, true, std::nullopt},
        {"exit without output", R"({"call":{"stdout":"","exitCode":2}})", "GROK_RUN_FAILED",
         "grok exited 2", false, true, 2},
        {"standard error is the message",
         R"({"call":{"stdout":"","stderr":"  boom\n","exitCode":1}})", "GROK_RUN_FAILED", "boom",
         false, true, 1},
        {"permission problem",
         R"({"call":{"stdout":"","stderr":"Operation NOT Permitted\n","exitCode":1}})",
         "GROK_RUN_FAILED", "Operation NOT Permitted", true, false, 1},
        {"a post id holding 401 is no sign-in failure",
         R"({"call":{"stdout":"id 1740155\n","stderr":"broken\n","exitCode":1}})",
         "GROK_RUN_FAILED", "broken", false, true, 1},
        {"quota text", R"({"call":{"stdout":"","stderr":"out of credits\n","exitCode":1}})",
         std::string(GrokQuotaDetector::normalizedCode), "", true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own service, so the counters start at zero and no saved session can
        // turn the run into a resumed one.
        testing::FakeGrokService f(testing::FakeGrokService::Options{manifest});
        f.fake.scenario(c.scenario);
        auto r = f.service.ask(request("q"));
        EXPECT_FALSE(r.success);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(r.error->message, c.message);
        }
        EXPECT_EQ(r.error->requiresManual, c.requiresManual);
        EXPECT_EQ(r.error->retryable, c.retryable);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_FALSE(r.answer);
        // A failed first run saves no session, so there is nothing for a later call to resume.
        EXPECT_FALSE(r.session);
        auto health = f.health->currentSnapshot();
        EXPECT_EQ(health.callsToday, 1);
        EXPECT_EQ(health.consecutiveFailures, 1);
        EXPECT_EQ(health.lastFailureCode, r.error->code);
    }
}

TEST(GrokColdCall, SuccessesThatAreNoAnswerAndCancellation) {
    {
        // Exit 0 with nothing visible is still a success.
        testing::FakeGrokService f;
        f.fake.scenario(R"({"call":{"stdout":""}})");
        auto r = f.service.ask(request("q"));
        EXPECT_TRUE(r.success);
        // The answer is an empty string and not absent, which sets this success apart from the
        // failed runs above.
        EXPECT_EQ(r.answer, "");
        EXPECT_EQ(f.health->currentSnapshot().consecutiveFailures, 0);
    }
    {
        // Exit 0 whose standard error reports exhausted credits is a failure that keeps the
        // answer.
        testing::FakeGrokService f;
        // The scenario replaces only the standard error, so the fake still prints its usual Hello
        // and exits with 0. The error text alone makes this a failure.
        f.fake.scenario(R"({"call":{"stderr":"You have run out of credits\n"}})");
        auto r = f.service.ask(request("q"));
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.answer, "Hello");
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, GrokQuotaDetector::normalizedCode);
        auto health = f.health->currentSnapshot();
        EXPECT_EQ(health.consecutiveFailures, 1);
        EXPECT_EQ(health.callsToday, 1);
    }
    {
        testing::FakeGrokService f;
        // The fake would sleep for 20 s, so the stop after 500 ms arrives while the run is still
        // going. The thread is joined before the stop source it refers to is destroyed.
        f.fake.scenario(R"({"call":{"sleepMs":20000}})");
        std::stop_source stop;
        std::jthread canceller([&] {
            std::this_thread::sleep_for(500ms);
            stop.request_stop();
        });
        auto r = f.service.ask(request("q"), stop.get_token());
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, "GROK_CANCELLED");
        EXPECT_EQ(r.error->message, "grok run was cancelled");
        EXPECT_TRUE(r.error->retryable);
    }
}

TEST(GrokColdCall, AWorkingFolderThatCannotBeEnteredIsALaunchFailure) {
    testing::FakeGrokService f;
    // A file where the folder should be.
    const auto notAFolder = f.temp.base() / "file";
    std::ofstream(notAFolder) << "x";
    auto r = request("q");
    r.workingDir = notAFolder.string();
    auto result = f.service.ask(r);
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, "GROK_RUN_FAILED");
    // The program never ran, so there is no exit code.
    EXPECT_FALSE(result.exitCode);
    EXPECT_EQ(result.workingDir, notAFolder.string());
    // The first letter is left out so that both `Not a directory` and `not a directory` match.
    EXPECT_NE(result.error->message.find("ot a directory"), std::string::npos)
        << result.error->message;
    EXPECT_TRUE(callArgvs(f.fake).empty());
    // A launch failure counts against health, unlike the refusals in the test below, which leave
    // the counters alone.
    EXPECT_EQ(f.health->currentSnapshot().consecutiveFailures, 1);
}

TEST(GrokColdCall, AFailedResumedRunForgetsTheSessionSoTheNextCallStartsANewOne) {
    testing::FakeGrokService f;
    ASSERT_TRUE(f.service.ask(request("one")).success);
    // The `resume` part applies to runs that carry `--resume`, so it hits the second call, which
    // resumes the session saved by the first.
    f.fake.scenario(R"({"resume":{"stdout":"","stderr":"server error\n","exitCode":1}})");
    auto failed = f.service.ask(request("two"));
    EXPECT_FALSE(failed.success);
    // The record is still listed after the failure but can no longer be resumed.
    EXPECT_FALSE(f.service.sessions(std::string("ctx-1")).sessions.at(0).isResumable());
    // An empty scenario brings back the usual answers. A resumed run would now succeed as well, so
    // the missing `--resume` in the third call comes from the forgotten session.
    f.fake.scenario("{}");
    auto third = f.service.ask(request("three"));
    EXPECT_TRUE(third.success);
    EXPECT_FALSE(third.resumed);
    auto argvs = callArgvs(f.fake);
    ASSERT_EQ(argvs.size(), 3u);
    // `end()[-2]` is the last word but one: the flag that stands before the session id.
    EXPECT_EQ(argvs[1].end()[-2], "--resume");
    EXPECT_EQ(argvs[2], manifestArgs("three", f.scratch().string()));
}

TEST(GrokColdCall, RefusalsComeBeforeAnyCallAndCountNothing) {
    {
        testing::FakeGrokService f;
        auto r = f.service.ask(request(" \n\t "));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(
            *r.error,
            (ErrorEnvelope{"CLI_USAGE_ERROR", "prompt required", {}, {}, true, false, {}, {}}));
        // An absent probes.json shows that the prompt is checked before grok is probed; the next
        // block, where the probe does run, finds the file.
        EXPECT_FALSE(std::filesystem::exists(f.temp.root() / "Setup" / "probes.json"));
        EXPECT_TRUE(f.fake.entries().empty());
        EXPECT_EQ(f.health->currentSnapshot().callsToday, 0);
    }
    {
        testing::FakeGrokService f;
        // With the program removed, the probe has nothing to run and the manifest's own install
        // hint becomes the message.
        std::filesystem::remove(f.grok);
        auto r = f.service.ask(request("q"));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, "GROK_NOT_INSTALLED");
        EXPECT_EQ(r.error->message, *f.service.manifest().setup->installHint);
        EXPECT_TRUE(r.error->requiresManual);
        EXPECT_TRUE(std::filesystem::exists(f.temp.root() / "Setup" / "probes.json"));
        EXPECT_EQ(f.health->currentSnapshot().callsToday, 0);
    }
    {
        DriverManifest bare = GrokDefaults::grokManifest();
        // Without a setup section there is no install hint to quote, so a fixed sentence takes its
        // place.
        bare.setup.reset();
        testing::FakeGrokService f(testing::FakeGrokService::Options{bare});
        std::filesystem::remove(f.grok);
        auto r = f.service.ask(request("q"));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->message, "Install the Grok CLI, then run `grok login`.");
    }
    {
        testing::FakeGrokService f;
        // Here the program exists, but its version run fails. The fake has then logged a run,
        // though none of mode call or resume, so nothing is counted as a call.
        f.fake.scenario(R"({"version":{"stdout":"","exitCode":1}})");
        auto r = f.service.ask(request("q"));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, "GROK_PROBE_FAILED");
        EXPECT_FALSE(r.error->retryable);
        EXPECT_FALSE(r.error->requiresManual);
        EXPECT_EQ(f.health->currentSnapshot().callsToday, 0);
        EXPECT_TRUE(callArgvs(f.fake).empty());
    }
}

TEST(GrokColdCall, ShellCommandLinesGiveBackEveryWordUnchanged) {
    // The words hold what a shell would act on: a command substitution, backquotes, exclamation
    // marks, double quotes, a backslash, a blank, an empty word and a lone single quote.
    const std::vector<std::string> words = {"grok", "-p",  "it's $(whoami) `id` !! \"q\" \\n",
                                            "",     "a b", "'"};
    auto line = GrokCLIService::shellCommandLine(words);
    // A single quote cannot stand inside single quotes. The quoting is closed, an escaped quote is
    // added and the quoting is opened again.
    EXPECT_EQ(GrokCLIService::shellCommandLine({"it's"}), "'it'\\''s'");
    Subprocess::Options o;
    o.executable = "/bin/bash";
    // Everything up to the first blank is cut off, which removes `grok`, a word without blanks.
    // printf repeats its format for each argument, so each word comes back in its own brackets and
    // the empty one as `[]`.
    o.arguments = {"-c", "printf '[%s]' " + line.substr(line.find(' ') + 1)};
    auto ran = Subprocess::run(o);
    std::string expected;
    // Starts at 1 because the first word was cut from the command line above.
    for (std::size_t i = 1; i < words.size(); ++i) expected += "[" + words[i] + "]";
    EXPECT_EQ(ran.standardOutput, expected);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
