/*
 * Runs real shell commands through SubprocessCommandRunner and checks what comes back: which
 * executable is found, what environment the child sees, how input and both outputs are carried,
 * and how a run ends by exit, time-out or stop request. Small helpers write executable scripts,
 * build `/bin/sh -c` requests and ask the system whether a process is still alive. The time checks
 * are upper bounds with some slack, because the commands run in real time.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <thread>

#include "QuarryEngine/Grok/SubprocessCommandRunner.h"
#include "QuarryEngine/Platform/Files.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Mode 0755 and the shebang let the file be launched directly by its name. A failed ASSERT_TRUE
// returns only from this helper: the test is marked failed, but its remaining lines still run.
void script(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(Files::writeAtomically(path, "#!/bin/sh\n" + body + "\n", 0755));
}

// A killed process stays visible to kill(pid, 0) as a zombie until it is reaped, so state Z counts
// as gone too. If the process vanishes between the two checks, the stat file cannot be read, state
// stays empty and the answer is false, so callers ask again in a loop.
bool gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string p, name, state;
    // Words are split at blanks, so the state is the third word as long as the command name has no
    // blank, as in `123 (sleep) S`.
    stat >> p >> name >> state;
    return state == "Z";
}

CommandRequest shell(const std::string& line, std::chrono::milliseconds timeout = 30s) {
    CommandRequest r;
    r.command = "/bin/sh";
    r.args = {"-c", line};
    r.timeout = timeout;
    return r;
}

TEST(SubprocessCommandRunner, FindsTheExecutableByPathOrSearchPath) {
    testing::TemporaryHome temp;
    script(temp.base() / "bin" / "qy-hello", "echo found");
    SubprocessCommandRunner runner(temp.programEnvironment());

    CommandRequest missing;
    missing.command = "quarry-no-such-tool";
    EXPECT_EQ(runner.run(missing),
              CommandResult::notLaunched("command not found: quarry-no-such-tool"));

    CommandRequest echo;
    echo.command = "/bin/echo";
    echo.args = {"one argument"};
    auto echoed = runner.run(echo);
    EXPECT_EQ(echoed.standardOutput, "one argument\n");
    EXPECT_EQ(echoed.standardError, "");
    EXPECT_EQ(echoed.exitCode, 0);
    EXPECT_FALSE(echoed.timedOut || echoed.cancelled || echoed.launchError);

    // The caller's PATH wins, and empty entries are not the current folder.
    for (std::string path :
         {(temp.base() / "bin").string(), "::" + (temp.base() / "bin").string()}) {
        CommandRequest named;
        named.command = "qy-hello";
        named.env = {{"PATH", path}};
        EXPECT_EQ(runner.run(named).standardOutput, "found\n") << path;
    }
    const QuarryEnvironment own({{"PATH", (temp.base() / "bin").string()}});
    // An empty PATH from the caller still counts as given: neither the handed environment's PATH
    // nor the system folders are tried, so sh is not found.
    auto fallback = SubprocessCommandRunner::resolveExecutable("sh", {{"PATH", ""}}, own);
    EXPECT_FALSE(fallback);
    EXPECT_EQ(SubprocessCommandRunner::resolveExecutable("sh", {{"PATH", "/bin"}}, own),
              fs::path("/bin/sh"));
    // Without the caller's PATH, the handed environment's is searched, then the system folders.
    EXPECT_EQ(SubprocessCommandRunner::resolveExecutable("qy-hello", {}, own),
              temp.base() / "bin" / "qy-hello");
    // /bin/sh exists as well, as the lines above rely on, so this result fixes the order of the
    // system folders: /usr/bin comes before /bin.
    EXPECT_EQ(SubprocessCommandRunner::resolveExecutable("sh", {}, QuarryEnvironment()),
              fs::path("/usr/bin/sh"));
    CommandRequest bare;
    bare.command = "qy-hello";
    EXPECT_EQ(SubprocessCommandRunner(own).run(bare).standardOutput, "found\n");

    CommandRequest noFolder = shell("true");
    // The shell itself can be found, so the launch error must come from entering the missing
    // folder.
    noFolder.workingDirectory = (temp.base() / "absent").string();
    auto refused = runner.run(noFolder);
    ASSERT_TRUE(refused.launchError);
    EXPECT_EQ(*refused.launchError, "No such file or directory");
}

TEST(SubprocessCommandRunner, EnvironmentInputAndOutputs) {
    SubprocessCommandRunner runner(QuarryEnvironment::fromProcess());
    // `${PATH:+has-path}` prints has-path only when PATH is set and not empty, which shows that it
    // was inherited without printing a value that differs between machines.
    auto env = shell("echo \"$QY_ONE|$HOME|${PATH:+has-path}\"");
    env.env = {{"QY_ONE", "1"}, {"HOME", "/elsewhere"}};
    EXPECT_EQ(runner.run(env).standardOutput, "1|/elsewhere|has-path\n");

    // The child's environment is the handed one with the request's set into it, secrets out.
    SubprocessCommandRunner handed(QuarryEnvironment({{"PATH", "/usr/bin:/bin"},
                                                      {"HOME", "/handed"},
                                                      {"QY_TWO", "2"},
                                                      {"QUARRY_JUDGE_TOKEN", "secret"}}));
    auto seen = shell("echo \"$QY_ONE|$QY_TWO|$HOME|${QUARRY_JUDGE_TOKEN:-none}\"");
    seen.env = {{"QY_ONE", "1"}};
    EXPECT_EQ(handed.run(seen).standardOutput, "1|2|/handed|none\n");

    struct Case {
        std::optional<std::string> input;
        std::string expected;
    };
    // Empty input and no input must both give cat an end of file. If its input stayed open, cat
    // would wait until the 10 s limit and timedOut would be set.
    for (const auto& c : {Case{std::string("line one\nline two"), "line one\nline two"},
                          Case{std::string(), ""}, Case{std::nullopt, ""}}) {
        auto cat = shell("cat");
        cat.standardInput = c.input;
        cat.timeout = 10s;
        auto copied = runner.run(cat);
        EXPECT_EQ(copied.standardOutput, c.expected);
        EXPECT_EQ(copied.exitCode, 0);
        EXPECT_FALSE(copied.timedOut);
    }

    auto failing = runner.run(shell("echo bad >&2; exit 3"));
    EXPECT_EQ(failing.exitCode, 3);
    EXPECT_EQ(failing.standardError, "bad\n");
    EXPECT_FALSE(failing.timedOut || failing.cancelled);

    // Octal 377 and 300 are the bytes FF and C0, which are not valid UTF-8. Each becomes U+FFFD,
    // the bytes EF BF BD, and the A between them stays. The literal is split in two because the A
    // would otherwise be read as another digit of \xBD.
    EXPECT_EQ(runner.run(shell("printf '\\377A\\300'")).standardOutput, "\xEF\xBF\xBD"
                                                                        "A\xEF\xBF\xBD");

    // Three million bytes are far more than a pipe holds, so the runner has to read while the
    // child writes. Waiting for the exit first would block both sides.
    auto big = runner.run(shell("head -c 3000000 /dev/zero | tr '\\0' x"));
    EXPECT_EQ(big.standardOutput.size(), 3000000u);
}

TEST(SubprocessCommandRunner, StopsAtTheTimeOutEvenWhenSigtermIsIgnored) {
    testing::TemporaryHome temp;
    auto pids = temp.base() / "pids";
    SubprocessCommandRunner runner(temp.programEnvironment());
    auto start = std::chrono::steady_clock::now();
    // An ignored signal stays ignored in child processes, so SIGTERM stops neither the shell nor
    // its sleep. `$!` saves the pid of the sleep for the check below, and `wait` keeps the shell
    // alive past the 500 ms limit.
    auto stubborn = runner.run(shell(
        "trap '' TERM; echo partial; sleep 30 & echo $! > " + pids.string() + "; wait", 500ms));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(stubborn.timedOut);
    EXPECT_FALSE(stubborn.cancelled);
    EXPECT_FALSE(stubborn.exitCode);
    EXPECT_EQ(stubborn.standardOutput, "partial\n");
    EXPECT_LT(took, 500ms + SubprocessCommandRunner::killGrace + 3s);
    pid_t grandchild = 0;
    std::ifstream(pids) >> grandchild;
    ASSERT_GT(grandchild, 0);
    // Polls for up to 100 times 20 ms, about 2 s, since the grandchild may disappear a little
    // after run has returned.
    for (int i = 0; i < 100 && !gone(grandchild); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(gone(grandchild));

    // Ends when the child exits, though a descendant keeps the output open.
    start = std::chrono::steady_clock::now();
    auto early = runner.run(shell("echo done; sleep 30 &", 20s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(early.exitCode, 0);
    EXPECT_EQ(early.standardOutput, "done\n");
}

TEST(SubprocessCommandRunner, CancelsFromAnotherThread) {
    SubprocessCommandRunner runner(QuarryEnvironment::fromProcess());
    std::stop_source stop;
    // The 300 ms let the shell print `started` before the stop. The thread is declared after the
    // stop source it uses, so it is joined before that source is destroyed.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    auto result = runner.run(shell("echo started; sleep 30"), stop.get_token());
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.exitCode);
    EXPECT_EQ(result.standardOutput, "started\n");

    std::stop_source already;
    already.request_stop();
    auto never = runner.run(shell("echo ran"), already.get_token());
    EXPECT_TRUE(never.cancelled);
    EXPECT_EQ(never.standardOutput, "");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
