#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Judge/JudgeReplayReport.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/RecordingHttpService.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// The refusal of an --hours word that is not a whole number, before the service is asked.
std::string hoursRefused(const std::string& word) {
    // The word is shown as the user typed it, except that an empty one appears as a pair of
    // quotes; the caller passes those quotes in.
    return "error: CLI_USAGE_ERROR: --hours " + word +
           " is not accepted (a whole number)\nrun `quarryctl help judge stats` for its options\n";
}
const std::string replayUsage =
    "usage: quarryctl judge replay <audit.json> [--backend judge-worker|grok] [--batch 32] "
    "[--model id] [--monitor-id id] [--json]\n";

// The service's answer is printed as it comes; the hours must be a number, and the token goes
// only to https or a loopback address.
const std::string judgeFix =
    "\ncheck QUARRY_JUDGE_ENDPOINT and that the judge server answers: `quarryctl judge test`\n";

TEST(JudgeCommands, StatsAsksTheServiceAndPrintsItsAnswer) {
    TemporaryHome home;
    RecordingHttpService service;
    service.setDefault("/judge/stats", {200, R"({"calls":5})"});
    // The trailing slashes are deliberate: "/judge//" must still lead to the path "/judge/stats"
    // checked below.
    const auto env = home.programEnvironment(
        {{"QUARRY_JUDGE_ENDPOINT", service.url("/judge//")}, {"QUARRY_JUDGE_TOKEN", "tok"}});
    const auto plain = runQuarryctl(env, {"judge", "stats", "--json"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "{\"calls\":5}\n");
    // The leading zero shows that the value is parsed and written out again: "0168" must reach the
    // service as 168.
    const auto week = runQuarryctl(env, {"judge", "stats", "--hours", "0168"});
    EXPECT_EQ(week.status, 0) << week.err;
    auto requests = service.requests();
    // ASSERT, because the lines below index the list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/judge/stats");
    // No --hours was given in the first run, so this is the default of 24.
    EXPECT_EQ(requests[0].query, (std::multimap<std::string, std::string>{{"hours", "24"}}));
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(requests[1].query, (std::multimap<std::string, std::string>{{"hours", "168"}}));

    // An empty token counts as none: the Authorization header must be absent, not sent with an
    // empty value.
    const auto anonymous =
        runQuarryctl(home.programEnvironment({{"QUARRY_JUDGE_ENDPOINT", service.url("/judge")},
                                              {"QUARRY_JUDGE_TOKEN", ""}}),
                     {"judge", "stats"});
    EXPECT_EQ(anonymous.status, 0) << anonymous.err;
    ASSERT_EQ(service.requestCount(), 3u);
    EXPECT_EQ(service.requests()[2].header("Authorization"), std::nullopt);

    struct Case {
        std::vector<std::string> words;
        std::string endpoint;
        int status;
        std::string err;
    };
    // The same refusal serves an unreadable address, an empty one and a plain http address on
    // another machine.
    const std::string endpointRefused =
        "error: CLI_USAGE_ERROR: QUARRY_JUDGE_ENDPOINT is not a valid judge address\nset "
        "QUARRY_JUDGE_ENDPOINT to the judge service's https address (http only on this "
        "computer)\n";
    // The first six rows must be refused before a request is made. The last uses a path for which
    // the service has no answer, so it does go out and comes back as 404.
    const std::vector<Case> cases{
        {{"--hours", "24&admin=1"}, service.url("/judge"), 2, hoursRefused("24&admin=1")},
        {{"--hours="}, service.url("/judge"), 2, hoursRefused("\"\"")},
        {{"--hours", "1.5"}, service.url("/judge"), 2, hoursRefused("1.5")},
        {{}, "not an address", 2, endpointRefused},
        {{}, "", 2, endpointRefused},
        // A token is never sent in the clear to another machine.
        {{}, "http://judge.example.com/v1", 2, endpointRefused},
        {{},
         service.url("/missing"),
         1,
         "error: JUDGE_STATS_FAILED: judge stats failed: HTTP 404" + judgeFix},
    };
    // Every row has a token set, which is what makes the plain http address to another machine a
    // matter of concern.
    for (const auto& c : cases) {
        std::vector<std::string> words{"judge", "stats"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const auto run =
            runQuarryctl(home.programEnvironment({{"QUARRY_JUDGE_ENDPOINT", c.endpoint},
                                                  {"QUARRY_JUDGE_TOKEN", "tok"}}),
                         words);
        EXPECT_EQ(run.status, c.status) << c.endpoint;
        EXPECT_EQ(run.err, c.err) << c.endpoint;
        EXPECT_EQ(run.out, "") << c.endpoint;
    }
    // Two requests from the first part, one without a token and one for the 404 make four. A
    // higher number would mean that a refused row had reached the service.
    EXPECT_EQ(service.requestCount(), 4u) << "only the 404 case reached the service";

    // A queued answer is used ahead of the default set at the start, so this run sees 401 and not
    // the usual 200.
    service.enqueue("/judge/stats", {401, "denied"});
    const auto denied = runQuarryctl(env, {"judge", "stats"});
    EXPECT_EQ(denied.status, 1);
    EXPECT_EQ(denied.err, "error: JUDGE_STATS_FAILED: judge stats failed: HTTP 401" + judgeFix);
    // An empty body is a success too, and prints as a bare newline.
    service.enqueue("/judge/stats", {200, ""});
    EXPECT_EQ(runQuarryctl(env, {"judge", "stats"}).out, "\n");

    // The address is taken while the service is running; after the stop nothing answers there,
    // which gives a failed connection in place of an HTTP status.
    const std::string gone = service.url("/judge");
    service.stop();
    const auto refused = runQuarryctl(home.programEnvironment({{"QUARRY_JUDGE_ENDPOINT", gone}}),
                                      {"judge", "stats"});
    EXPECT_EQ(refused.status, 1);
    // The text between the two parts comes from the failed connection and may differ between
    // systems, so just the start and the end are fixed.
    EXPECT_TRUE(refused.err.starts_with("error: JUDGE_STATS_FAILED: judge stats failed: "))
        << refused.err;
    EXPECT_TRUE(refused.err.ends_with(judgeFix)) << refused.err;
}

// Four labelled posts; the fake judge calls a post a fit when it says "looking for".
const char* designAudit = R"audit({
  "runId" : "monitor-run-m1-0001",
  "monitorId" : "m1",
  "query" : "designer",
  "decisions" : [
    {"postId":"p1","handle":"ana","text":"looking for a product designer","judgment":"strong","reason":"  asks for a designer\n"},
    {"postId":"p2","handle":"bob","text":"nice weather","judgment":"noise","reason":" \n"},
    {"postId":"p0","handle":"zed","text":"no decision","judgment":"unknown"},
    {"postId":"p3","handle":"cid","text":"who knows a good UX freelancer?","judgment":"strong"},
    {"postId":"p4","handle":"dee","text":"line one\nline two TEXT_TAIL","judgment":"weak"}
  ]
})audit";

// Puts the audit where a replay by monitor id looks for it and returns the full path, which other
// tests pass as an argument. The stream is a temporary, so the file is closed before the return.
fs::path writeAudit(const fs::path& root, const std::string& name, const std::string& body) {
    const fs::path folder = root / "Logs" / "runs";
    fs::create_directories(folder);
    std::ofstream(folder / name) << body;
    return folder / name;
}

TEST(JudgeCommands, ReplayUsageAndRefusals) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // An audit for the monitor "other" is present, so the not-found rows cannot pass merely
    // because the folder is empty. It also serves as bait for the id "oth", which is the start of
    // that name and must not match it.
    writeAudit(home.root(), "monitor-run-other-1.json", designAudit);
    // The status defaults to 2, so usage rows give just their words and message. For those rows
    // err is the bare message, while for status 1 it is the whole error text.
    struct Case {
        std::vector<std::string> words;
        std::string err;
        int status = 2;
    };
    const std::string runs = (home.root() / "Logs" / "runs").string();
    // Nothing to replay is a not-found (1), the rest usage errors (2).
    const auto notFound = [&](const std::string& id) {
        return Case{{"--monitor-id", id},
                    "error: RUN_AUDIT_NOT_FOUND: no RunAudit found for monitor " + id + " in " +
                        runs + "\nrun `quarryctl monitor run " + id +
                        "` first: each run writes its audit\n",
                    1};
    };
    // The options --json and --compare do not stand in for an audit path or a monitor id, so the
    // second row still gets the usage text. Backend names are matched by case, hence the refusal
    // of "GROK".
    const std::vector<Case> cases{
        {{}, replayUsage},
        {{"--json", "--compare"}, replayUsage},
        notFound("m1"),
        notFound("oth"),
        {{"a.json", "--backend", "GROK"},
         "--backend GROK is not accepted (judge-worker, grok, openai)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words{"judge", "replay"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const auto run = runQuarryctl(env, words);
        // Usage rows go to the shared helper, which is given the words and the help topic; the
        // not-found rows are compared in full below.
        if (c.status == 2) {
            expectUsageSlip(run, words, c.err, "judge replay");
            continue;
        }
        EXPECT_EQ(run.status, c.status) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    // The value is joined with "=" so that "-v" is taken as the model id and not as an option. The
    // test never creates a.json, so the refusal must come before the audit is read.
    const auto model = runQuarryctl(env, {"judge", "replay", "a.json", "--model=-v"});
    EXPECT_EQ(model.status, 2);
    EXPECT_TRUE(model.err.starts_with("error: CLI_USAGE_ERROR: Model id")) << model.err;
}

// The latest audit of the monitor is re-judged by the fake judge service and compared with its
// frozen labels: p1 agrees (strong, yes), p2 and p4 agree (not strong, no), p3 does not.
TEST(JudgeCommands, ReplayAgainstTheFakeJudge) {
    TemporaryHome home;
    FakeJudgeService judge;
    judge.useModel("looking for");
    const auto env = home.programEnvironment(
        {{"QUARRY_JUDGE_ENDPOINT", judge.baseURL()}, {"QUARRY_JUDGE_TOKEN", ""}});
    // The older audit is broken on purpose: if the replay chose it, the summary below could not be
    // produced.
    const auto older = writeAudit(home.root(), "monitor-run-m1-0000.json", "{ not json");
    // Both files are written within moments of each other, so the older one's time is moved back
    // an hour to leave no doubt about which is the latest.
    fs::last_write_time(older, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto latest = writeAudit(home.root(), "monitor-run-m1-0001.json", designAudit);

    // A batch of 1 sends the four posts one at a time, and the printed batch size must follow the
    // option.
    const auto summary =
        runQuarryctl(env, {"judge", "replay", "--monitor-id", "m1", "--batch", "1"});
    ASSERT_EQ(summary.status, 0) << summary.err;
    const auto out = outputLines(summary.out);
    ASSERT_EQ(out.size(), 13u) << summary.out;
    EXPECT_EQ(out[0], "Judge replay (offline harness \u2014 compares GLM to frozen audit labels, "
                      "not live Grok)");
    EXPECT_EQ(out[1], "  audit: " + latest.string());
    EXPECT_EQ(out[2], "  run: monitor-run-m1-0001");
    EXPECT_EQ(out[3], "  monitor: m1");
    EXPECT_EQ(out[4], "  backend: judge-worker  model: zai-org/GLM-5.2  batch: 1");
    // The audit holds five decisions, but p0 is labelled "unknown" and is left out, so 4 remain.
    // Of these p1 and p3 are strong, and p1 alone contains the words that the fake judge accepts.
    EXPECT_EQ(out[5], "  posts: 4  audit strong: 2  glm yes: 1");
    // Three of the four posts agree, so 3 / 4 = 75.0%.
    EXPECT_EQ(out[6], "  vs frozen audit (historical Grok labels in JSON): agreement 75.0%");
    // The judge said yes once and was right, so precision is 1 / 1 = 100%. It found one of the two
    // strong posts, so recall is 1 / 2 = 50%.
    EXPECT_EQ(out[7], "  strong precision: 100.0%  strong recall: 50.0%");
    EXPECT_EQ(out[8], "  route health: parsed=4 missing=0 extra=0 parse_fail_batches=0");
    // Measured times vary from run to run, so the line is checked up to the first of them.
    EXPECT_TRUE(out[9].starts_with("  latency: n=4 mean=")) << out[9];
    // The counts add up to the four posts: p2 and p4, then p3, then p1. The fourth pairing, not
    // strong but yes, did not occur and is not printed.
    EXPECT_EQ(out[10],
              "  confusion: grok:not\u00D7candidate:no=2  grok:strong\u00D7candidate:no=1  "
              "grok:strong\u00D7candidate:yes=1");
    EXPECT_EQ(out[11], "  disagreements (1):");
    EXPECT_EQ(out[12], "    p3 grok=strong candidate=no @cid: who knows a good UX freelancer?");

    // Here the audit is named by its path, and "glm" is accepted as another word for the judge
    // service backend.
    const auto table =
        runQuarryctl(env, {"judge", "replay", latest.string(), "--compare", "--backend", "glm"});
    ASSERT_EQ(table.status, 0) << table.err;
    std::string rule;
    // The character takes several bytes in UTF-8, so the rule is built by appending a string; the
    // std::string fill constructor repeats a single char.
    for (int i = 0; i < 100; ++i) rule += "\u2500";
    // The reason of p1 is trimmed, and that of p2 is only white space and gets no line. The line
    // break in p4's text becomes a space, so a post stays on one row. The star and the capital NO
    // mark the one disagreement.
    EXPECT_EQ(
        outputLines(table.out),
        (std::vector<std::string>{
            JudgeReplayReport::standardReferenceNote, "",
            "postId | @handle | audit | glm | match | text", rule,
            "  p1 | @ana | strong | yes | yes | looking for a product designer",
            "    audit reason: asks for a designer",
            "  p2 | @bob | noise | no | yes | nice weather",
            "* p3 | @cid | strong | no | NO | who knows a good UX freelancer?",
            "  p4 | @dee | weak | no | yes | line one line two TEXT_TAIL", "",
            "* = disagrees on binary strong(yes) vs not-strong(no)", "rows: 4  disagreements: 1"}));

    // JSON wins over the table.
    const auto json = runQuarryctl(env, {"judge", "replay", latest.string(), "--json", "--compare",
                                         "--batch", "2", "--model", "glm-x"});
    ASSERT_EQ(json.status, 0);
    const auto report = CoreJSON::decode<JudgeReplayReport>(json.out);
    // The batch size and the model come from the options, not from the defaults shown in the
    // summary above.
    EXPECT_EQ(report.batchSize, 2);
    EXPECT_EQ(report.model, "glm-x");
    EXPECT_EQ(report.comparisons.size(), 4u);
    EXPECT_TRUE(report.errors.empty());

    // An audit that cannot be read is reported inside the replay, status 0.
    const auto missing = runQuarryctl(env, {"judge", "replay", "nowhere.json"});
    // The error is part of the report, so a script has to look at the errors list and not at the
    // exit status.
    EXPECT_EQ(missing.status, 0);
    EXPECT_NE(missing.out.find("\n  errors:\n    - "), std::string::npos) << missing.out;
    struct Batch {
        std::string word;
        std::int64_t size;
    };
    // A batch below one is refused; one is the least.
    const auto negative =
        runQuarryctl(env, {"judge", "replay", "nowhere.json", "--batch", "-4", "--json"});
    EXPECT_EQ(negative.status, 2);
    // With --json the refusal is an envelope on standard output. The file does not exist either,
    // yet the batch size is what gets reported, so the options are checked first.
    EXPECT_EQ(negative.out, usageEnvelope("--batch -4 is not a batch size (1 to 1000)"));
    for (const auto& b : std::vector<Batch>{{"1", 1}}) {
        const auto run =
            runQuarryctl(env, {"judge", "replay", "nowhere.json", "--batch", b.word, "--json"});
        EXPECT_EQ(run.status, 0);
        const auto failed = CoreJSON::decode<JudgeReplayReport>(run.out);
        EXPECT_EQ(failed.batchSize, b.size) << b.word;
        // The audit is still missing, so errors are expected. The report nevertheless carries the
        // batch size, which lets the option be checked without a judge.
        EXPECT_FALSE(failed.errors.empty());
    }
}

// "grok" asks the user's Grok CLI, here the fake's warm agent, instead of the judge service.
TEST(JudgeCommands, ReplayThroughGrok) {
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    FakeGrok::install(home.home() / ".local" / "bin");
    // The list holds one answer with all four verdicts, so the replay must put all the posts into
    // one batch. The judge address is left empty to show that this backend does not need it.
    const auto env = programEnvironment(
        home, fake,
        {{"ACP_PEER_SCENARIO", "turn"},
         {"ACP_PEER_ANSWERS",
          R"(["{\"verdicts\":[{\"id\":\"p1\",\"fit\":\"yes\"},{\"id\":\"p2\",\"fit\":\"no\"},{\"id\":\"p3\",\"fit\":\"yes\"},{\"id\":\"p4\",\"fit\":\"no\"}]}"])"},
         {"QUARRY_JUDGE_ENDPOINT", ""}});
    const auto path = writeAudit(home.root(), "monitor-run-m1-0001.json", designAudit);
    const auto run =
        runQuarryctl(env, {"judge", "replay", path.string(), "--backend", "grok", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto report = CoreJSON::decode<JudgeReplayReport>(run.out);
    EXPECT_EQ(report.backend, JudgeReplayBackend::grok);
    EXPECT_EQ(report.model, "grok-build");
    // The message is evaluated just when the check fails, that is when the list has an entry, so
    // front() is never called on an empty list.
    EXPECT_TRUE(report.errors.empty()) << report.errors.front();
    // The fake says yes to p1 and p3, which are strong, and no to p2 and p4, which are not, so all
    // four agree. The judge service fake missed p3.
    EXPECT_DOUBLE_EQ(report.exactAgreement, 1.0);
}

// Eleven disagreements: eight are shown, then the count of the rest; the table cuts a long
// text to 100 characters.
TEST(JudgeCommands, ReplayCapsItsDisagreementsAndCutsLongTexts) {
    TemporaryHome home;
    FakeJudgeService judge;
    judge.useModel("looking for");
    boost::json::array decisions;
    // Each text is one letter repeated 150 times, from 'b' for q1 to 'l' for q11. None contains
    // "looking for", so the judge says no to all eleven, and every label is strong, so all of them
    // disagree.
    for (int i = 1; i <= 11; ++i)
        decisions.push_back({{"postId", "q" + std::to_string(i)},
                             {"handle", "h"},
                             {"text", std::string(150, 'a' + static_cast<char>(i))},
                             {"judgment", "strong"}});
    const boost::json::object audit{
        {"runId", "r"}, {"monitorId", "m2"}, {"query", "x"}, {"decisions", decisions}};
    const auto path =
        writeAudit(home.root(), "monitor-run-m2-1.json", boost::json::serialize(audit));
    const auto env = home.programEnvironment({{"QUARRY_JUDGE_ENDPOINT", judge.baseURL()}});

    const auto summary = runQuarryctl(env, {"judge", "replay", path.string()});
    ASSERT_EQ(summary.status, 0) << summary.err;
    const auto out = outputLines(summary.out);
    ASSERT_GE(out.size(), 10u);
    // The last ten lines are the heading, eight posts and the line with the rest. Counting from
    // the end keeps the check independent of the lines before them.
    EXPECT_EQ(out[out.size() - 10], "  disagreements (11):");
    // The summary cuts the 150 letters to 120, a wider limit than the table's, and adds no mark
    // where it cuts.
    EXPECT_EQ(out[out.size() - 9], "    q1 grok=strong candidate=no @h: " + std::string(120, 'b'));
    // Eleven disagreements less the eight shown leave 3.
    EXPECT_EQ(out.back(), "    \u2026 +3 more (use --compare or --json)");

    const auto table =
        outputLines(runQuarryctl(env, {"judge", "replay", path.string(), "--compare"}).out);
    ASSERT_GE(table.size(), 5u);
    // Index 4 is the first post, after the note, a blank line, the column names and the rule. The
    // audit gives no reasons, so no reason line comes between the rows.
    EXPECT_EQ(table[4], "* q1 | @h | strong | no | NO | " + std::string(100, 'b'));
    // The table's totals count all eleven posts; the limit of eight belongs to the summary.
    EXPECT_EQ(table.back(), "rows: 11  disagreements: 11");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
