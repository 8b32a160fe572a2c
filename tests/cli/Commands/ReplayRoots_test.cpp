/*
 * Pins down which folders the two replays accept as a root, and what stands between a replay and
 * the outside world. The root rule is tested through the program, which must refuse before
 * creating anything, and through a small helper process that prints a verdict for each path under
 * a TMPDIR of its own. The remaining tests call the replay's classes in this process: the guard
 * that answers in place of external commands, the backend wired to it, and the functions that
 * unpack a call's answer. Folders made outside the temporary home are removed by the tests
 * themselves.
 */
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuarryCore/Monitor/MonitorGetSummaryListResult.h"
#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "cli/Replay/ExternalCallGuard.h"
#include "cli/Replay/MonitorSetupReplay.h"
#include "cli/Replay/MonitorSetupReplayPath.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

// For each path of its arguments, "1" when it is a safe replay root in this process's
// environment, else "0", one a line.
QY_TEST_HELPER(safeReplayRootVerdicts) {
    // Verdicts come out in argument order, which lets the calling test pair line i with case i.
    for (const auto& root : args)
        std::printf("%d\n", quarry::MonitorSetupReplayPath::isSafeReplayRoot(root) ? 1 : 0);
    // The status is 0 whatever the verdicts are, so another status means that the helper itself
    // broke.
    return 0;
}

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// A folder outside every temporary directory, wherever the tree was checked out (a clone under
// /tmp must not make the build folder count as temporary). Tests run as root.
fs::path outsideTemporaries(const std::string& name) {
    // The process id keeps test processes that run side by side out of each other's folder. An old
    // folder left under the same id is cleared first, so callers start with an empty one, and they
    // remove it when done.
    const auto folder = fs::path("/var/lib") / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Both replays refuse a folder outside the temporary directories before they create anything,
// whichever way the folder is written.
TEST(ReplayRoots, BothReplaysRefuseAnUnsafeRootAndCreateNothing) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const fs::path base = outsideTemporaries("quarry-replay-outside");
    // This folder is deliberately not created: its absence at the end shows that the replays made
    // nothing.
    const fs::path outside = base / "replay-root-outside-temp";
    // The link itself lies in the temporary home but leads out of it, so a rule that compared the
    // written path alone would let it through.
    fs::create_symlink(base, home.base() / "link-out");
    // Three spellings of places below the same outside folder: the plain path, a path that enters
    // /tmp and leaves it through "..", and one through the link. relative_path drops the leading
    // slash, so the second reads "/tmp/../var/lib/..." and comes down to "/var/lib/...".
    const std::vector<std::string> roots{
        (outside / "a").string(),
        "/tmp/../" + fs::path(outside).relative_path().string() + "/b",
        (home.base() / "link-out" / "replay-root-outside-temp" / "c").string(),
    };
    const std::vector<std::pair<std::string, std::string>> commands{
        {"replay-monitor-setup", "error: REPLAY_FAILED: monitor setup replay failed: "},
        {"replay-agent-flow", "error: REPLAY_FAILED: agent flow replay failed: "}};
    for (const auto& root : roots) {
        for (const auto& [command, lead] : commands) {
            // The refusal reads the same with --json; once is enough to show it.
            std::vector<std::vector<std::string>> forms{{"dev", command, "--root", root}};
            if (root == roots.front()) forms.push_back({"dev", command, "--json", "--root", root});
            for (const auto& words : forms) {
                const auto run = runQuarryctl(env, words);
                EXPECT_EQ(run.status, 1) << command << " " << root;
                EXPECT_EQ(run.out, "") << command << " " << root;
                // The message repeats the root as it was typed, not its resolved form, so the
                // expected text is built from the same string.
                EXPECT_EQ(run.err, lead + "Replay root must be under a temporary directory, got: " +
                                       root + "\ngive --root a writable folder of its own\n")
                    << command;
            }
        }
    }
    // One check is enough for the three spellings, as they all resolve to children of this folder.
    EXPECT_FALSE(fs::exists(outside));
    fs::remove_all(base);
}

// A file standing where the folder must go stops the replay with the file system's complaint.
TEST(ReplayRoots, ARootThatCannotBeCreatedStopsTheReplay) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // The blocker lies in the temporary home, so the root rule accepts a path below it and the
    // failure comes later, when the folder has to be created under a plain file.
    const auto blocker = home.base() / "blocker";
    fs::create_directories(home.base());
    { std::ofstream(blocker) << "x"; }
    for (const auto& [command, lead] : std::vector<std::pair<std::string, std::string>>{
             {"replay-monitor-setup", "error: REPLAY_FAILED: monitor setup replay failed: "},
             {"replay-agent-flow", "error: REPLAY_FAILED: agent flow replay failed: "}}) {
        const auto run = runQuarryctl(env, {"dev", command, "--root", (blocker / "root").string()});
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_EQ(run.out, "");
        // Only the lead and the path are fixed; the wording between them belongs to the file
        // system error.
        EXPECT_EQ(run.err.rfind(lead, 0), 0u) << run.err;
        EXPECT_NE(run.err.find((blocker / "root").string()), std::string::npos) << run.err;
    }
}

TEST(ReplayRoots, TheSafeRootRuleResolvesLinksAndDotsBeforeComparing) {
    TemporaryHome home;
    // The system's temporary directory is a candidate of its own, wherever it is: the rule is
    // read in a child whose TMPDIR names a folder of its own.
    const fs::path ownTemporary = outsideTemporaries("quarry-replay-own-temporary");
    // One link leads into /tmp and one to /var/lib, so cases can be written under the same home
    // and still get opposite verdicts.
    fs::create_symlink("/tmp", home.base() / "to-tmp");
    fs::create_symlink("/var/lib", home.base() / "to-source");
    struct Case {
        fs::path root;
        bool safe;
    };
    // The pairs mark the edges of the rule. "/tmpfoo" shares its first letters with "/tmp" but is
    // a different folder, so the comparison has to go by path component. "/tmp/../etc" is really
    // "/etc". The ownTemporary entries lie under /var/lib and pass only because TMPDIR names that
    // folder; the same name with an "x" added is a sibling and fails.
    const std::vector<Case> cases{
        {"/tmp", true},
        {"/tmp/", true},
        {"/tmp/a/b", true},
        {"/tmp/x/../y", true},
        {"/private/tmp/z", true},
        {"/tmpfoo", false},
        {"/tmp/../etc", false},
        {"/", false},
        {"/var/tmp-not", false},
        {ownTemporary, true},
        {ownTemporary / "replay", true},
        {ownTemporary.string() + "x", false},
        {home.base() / "to-tmp" / "r", true},
        {home.base() / "to-source" / "r", false},
    };
    std::vector<std::string> roots;
    for (const auto& c : cases) roots.push_back(c.root.string());
    const auto verdicts = runHelper(home.programEnvironment({{"TMPDIR", ownTemporary.string()}}),
                                    "safeReplayRootVerdicts", roots);
    ASSERT_EQ(verdicts.exit.exitCode, 0) << verdicts.standardError;
    const auto lines = outputLines(verdicts.standardOutput);
    // Without one line per case the pairing by index below would run past the end or compare the
    // wrong cases.
    ASSERT_EQ(lines.size(), cases.size()) << verdicts.standardOutput;
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(lines[i], cases[i].safe ? "1" : "0") << cases[i].root;
    fs::remove_all(ownTemporary);
}

// The guard runs nothing and counts every attempt exactly, from any number of threads, and the
// replay's backend sends its Grok commands and warm agents to it.
TEST(ReplayRoots, TheGuardCountsEveryAttemptAndTheReplayBackendGoesThroughIt) {
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    FakeGrok::install(home.home() / ".local" / "bin");
    auto guard = std::make_shared<ExternalCallGuard>();

    // A blocked call answers like a failed launch, with status 1 and a launch error. The message
    // names the program but not its arguments, so the prompt does not appear in it.
    const auto answer = guard->run({"grok", {"-p", "secret prompt"}});
    EXPECT_EQ(answer.standardOutput, "");
    EXPECT_EQ(answer.standardError, "Monitor setup replay must not call external command: grok");
    EXPECT_EQ(answer.exitCode, 1);
    EXPECT_FALSE(answer.timedOut);
    EXPECT_FALSE(answer.cancelled);
    EXPECT_EQ(answer.launchError, "external call blocked");

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) (void)guard->run({"grok", {}});
        });
    // All threads are joined before the count is read, so no attempt is still under way.
    for (auto& thread : threads) thread.join();
    // 8 threads with 50 calls make 400, plus the single call above. An increment lost between
    // threads would leave the total short.
    EXPECT_EQ(guard->invocations(), 401);

    const auto root = home.base() / "replay";
    // A second guard starts from zero, so the 401 earlier attempts cannot satisfy the checks on
    // the backend.
    auto fresh = std::make_shared<ExternalCallGuard>();
    const auto backend = MonitorSetupReplay::backend(root, fresh, home.environment());
    (void)backend.readiness().detectGrok(false, "grok-build");
    // The count is noted after detection so that the warm-up has to add to it. How many commands
    // detection tries is left open.
    const auto afterDetect = fresh->invocations();
    EXPECT_GT(afterDetect, 0);
    (void)backend.grok().warmGrok(GrokWarmRequest{"replay", "grok-build", std::nullopt, false});
    EXPECT_GT(fresh->invocations(), afterDetect);
    // The fake is installed in the home's .local/bin and records being started, so an empty record
    // means neither request got past the guard.
    EXPECT_TRUE(fake.entries().empty());
}

// decodeStructured gives a value when the record sits under "data" in an envelope or directly in
// structuredContent, and an empty optional otherwise. A wrong shape, such as 3 where the monitors
// array belongs, must not escape as an exception.
TEST(ReplayRoots, StructuredAnswersDecodeFromTheEnvelopeOrNotAtAll) {
    // The smallest record that decodes: a monitor list with no entries.
    const boost::json::object rows{{"monitors", boost::json::array{}}};
    struct Case {
        const char* label;
        boost::json::object answer;
        bool decodes;
    };
    const std::vector<Case> cases{
        {"envelope with data",
         {{"structuredContent", {{"envelopeVersion", 1}, {"data", rows}}}},
         true},
        {"bare record", {{"structuredContent", rows}}, true},
        {"envelope without data", {{"structuredContent", {{"envelopeVersion", 1}}}}, false},
        {"no structured content", {{"content", boost::json::array{}}}, false},
        {"data of another shape",
         {{"structuredContent", {{"envelopeVersion", 1}, {"data", {{"monitors", 3}}}}}},
         false},
        {"data not an object",
         {{"structuredContent", {{"envelopeVersion", 1}, {"data", "text"}}}},
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            MonitorSetupReplay::decodeStructured<MonitorGetSummaryListResult>(c.answer).has_value(),
            c.decodes)
            << c.label;

    EXPECT_EQ(MonitorSetupReplay::text(
                  {{"content", boost::json::array{{{"type", "text"}, {"text", "hi"}}}}}),
              "hi");
    // Content whose text is not a string, and an answer with no content at all, both give an empty
    // string instead of throwing.
    EXPECT_EQ(MonitorSetupReplay::text({{"content", boost::json::array{{{"text", 3}}}}}), "");
    EXPECT_EQ(MonitorSetupReplay::text({}), "");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
