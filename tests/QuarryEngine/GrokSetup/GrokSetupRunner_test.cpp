/*
 * Checks how a Grok install and sign-in are chosen, rehearsed and really run. The runner tests
 * cover the choice between a simulated and a live executor and the commands shown for consent. The
 * live tests start real bash processes in a temporary home, collect their output through Progress,
 * and compare the reported lines and the final result. An install blocks until it ends, times out
 * or is cancelled, whereas a sign-in is only launched, so its effects are awaited by polling for
 * files. The process checks read /proc and therefore need Linux.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Grok/GrokSetupRunner.h"
#include "QuarryEngine/Grok/LiveGrokSetupExecutor.h"
#include "QuarryEngine/Grok/SimulatedGrokSetupExecutor.h"
#include "QuarryEngine/Platform/LoginShell.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Stream = SetupProgressLine::Stream;
using Lines = std::vector<SetupProgressLine>;

// Collects progress lines from whichever thread reports them.
struct Progress {
    // Guards lines while an install may still be reporting. Tests that read lines directly do so
    // after the install has returned.
    std::mutex lock;
    Lines lines;
    // The callback holds a pointer to this object, so the Progress must outlive every install it
    // is handed to.
    GrokSetupExecuting::ProgressCallback callback() {
        return [this](const SetupProgressLine& line) {
            std::lock_guard guard(lock);
            lines.push_back(line);
        };
    }
    // Keeps the order within one stream, which lets tests compare output and errors without
    // depending on how the two were interleaved.
    Lines of(Stream stream) {
        std::lock_guard guard(lock);
        Lines out;
        for (const auto& line : lines)
            if (line.stream == stream) out.push_back(line);
        return out;
    }
};

// Played for every simulated state, even those that fail. Success is told apart by one more status
// line at the end.
const Lines defaultLines = {
    {Stream::status, "Downloading\u2026"},
    {Stream::standardOutput, "Fetching install.sh (simulated)"},
    {Stream::status, "Installing\u2026"},
    {Stream::standardOutput, "Installed grok to ~/.local/bin (simulated)"},
};

TEST(GrokSetupRunner, TheSimulatorPlaysEachReadinessStateWithItsLinesAndOutcome) {
    const SetupProgressLine finished{Stream::status, "Install finished (simulated)."};
    struct Case {
        std::string token;
        bool success;
        std::string failure;
    };
    // " Installed_Auth_Unknown\n" shows that blanks around the token and its case do not matter.
    // Only missing and probe_failed make the install fail; auth_required counts as installed.
    const std::vector<Case> cases = {
        {"ready", true, ""},
        {"installing", true, ""},
        {" Installed_Auth_Unknown\n", true, ""},
        {"auth_required", true, ""},
        {"missing", false, "Simulated install failed; grok was not installed."},
        {"probe_failed", false, "Simulated install completed but grok --version failed."},
    };
    // The catalogue's entry is the baseline: a failed rehearsal replaces the message and must
    // leave the other fields compared below as they are here.
    const auto row = ErrorEnvelope::fromCatalog("GROK_RUN_FAILED");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        GrokSetupRunner runner(nullptr, std::nullopt, std::nullopt,
                               {{"QUARRY_SETUP_SIM", c.token}, {"SHELL", "/bin/bash"}});
        ASSERT_TRUE(std::dynamic_pointer_cast<SimulatedGrokSetupExecutor>(runner.executor()));
        Progress progress;
        auto result = runner.installGrok(progress.callback());
        Lines expected = defaultLines;
        if (c.success) expected.push_back(finished);
        EXPECT_EQ(progress.lines, expected);
        EXPECT_EQ(result.isSuccess(), c.success);
        if (!c.success) {
            ASSERT_TRUE(result.error());
            EXPECT_EQ(result.error()->code, "GROK_RUN_FAILED");
            EXPECT_EQ(result.error()->message, c.failure);
            // The rehearsal keeps the catalogue's advice untouched.
            EXPECT_EQ(result.error()->agentAction, row.agentAction);
            EXPECT_EQ(result.error()->fixCommand, row.fixCommand);
            EXPECT_EQ(result.error()->helpRef, row.helpRef);
            EXPECT_EQ(result.error()->retryable, row.retryable);
        }
        // Launching the sign-in succeeds in every state, including those whose install has just
        // failed.
        EXPECT_TRUE(runner.launchSignIn());
        EXPECT_EQ(runner.prepareInstall(), GrokInstallPreparation{});
    }

    // A script given by the caller replaces the default lines entirely. The failing state adds no
    // closing line, so the progress equals the script.
    Lines scripted = {{Stream::standardError, "only line"}};
    SimulatedGrokSetupExecutor custom(SetupReadiness::missing, scripted);
    Progress progress;
    EXPECT_FALSE(custom.runInstall("ignored", progress.callback()).isSuccess());
    EXPECT_EQ(progress.lines, scripted);
}

TEST(GrokSetupRunner, PicksItsExecutorAndCommands) {
    testing::TemporaryHome temp;
    // Its state is missing while the environment in the last row says ready, so the state read
    // back shows which of the two was used.
    auto given = std::make_shared<SimulatedGrokSetupExecutor>(SetupReadiness::missing);
    struct Case {
        std::string name;
        std::map<std::string, std::string> environment;
        std::shared_ptr<GrokSetupExecuting> executor;
        // none: the live executor
        std::optional<SetupReadiness> simulated;
    };
    // A value that names no state selects the live executor rather than raising an error.
    // "AUTHREQUIRED" matches without the underscore used in the tokens of the test above.
    const std::vector<Case> cases = {
        {"nothing set", {}, nullptr, std::nullopt},
        {"a value that names no state", {{"QUARRY_SETUP_SIM", "sometimes"}}, nullptr, std::nullopt},
        {"a state", {{"QUARRY_SETUP_SIM", "AUTHREQUIRED"}}, nullptr, SetupReadiness::authRequired},
        {"a given executor wins", {{"QUARRY_SETUP_SIM", "ready"}}, given, SetupReadiness::missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto environment = c.environment;
        // A fixed shell makes the live executor's path predictable in the rows that check it.
        environment["SHELL"] = "/bin/bash";
        GrokSetupRunner runner(c.executor, std::nullopt, std::nullopt, environment);
        // A failed cast gives null, so these two pointers tell which kind of executor the runner
        // holds.
        auto simulated = std::dynamic_pointer_cast<SimulatedGrokSetupExecutor>(runner.executor());
        auto live = std::dynamic_pointer_cast<LiveGrokSetupExecutor>(runner.executor());
        if (c.simulated) {
            ASSERT_TRUE(simulated);
            EXPECT_EQ(simulated->state(), *c.simulated);
        } else {
            ASSERT_TRUE(live);
            EXPECT_EQ(live->shellPath(), "/bin/bash");
        }
        if (c.executor) {
            EXPECT_EQ(runner.executor(), c.executor);
        }
        EXPECT_EQ(runner.installCommand(), GrokDefaults::installCommand());
        EXPECT_EQ(runner.consentInstallCommand(), runner.installCommand());
        EXPECT_EQ(runner.signInCommand(), "grok");
        EXPECT_EQ(runner.consentSignInCommand(), "grok");
    }

    GrokSetupRunner given2(nullptr, "brew install grok", "grok login", {});
    EXPECT_EQ(given2.consentInstallCommand(), "brew install grok");
    EXPECT_EQ(given2.consentSignInCommand(), "grok login");

    // The install script's address is a setting; the consent shows the command it makes.
    GrokSetupRunner moved(nullptr, std::nullopt, std::nullopt,
                          {{"QUARRY_GROK_INSTALL_URL", " https://mirror.example/grok.sh "}});
    // The setting has a blank on each side and the expected address has none, so it must be
    // trimmed before it goes into the command.
    EXPECT_EQ(moved.consentInstallCommand(),
              GrokDefaults::installCommand({"https://mirror.example/grok.sh"}));

    // Without SHELL the user's shell comes from the password database, as for every shell.
    const auto withoutShell = temp.environment();
    EXPECT_EQ(LiveGrokSetupExecutor(withoutShell).shellPath(),
              LoginShell::defaultPath(withoutShell));
    // Two empty paths would also be equal, so the comparison above needs this check beside it.
    EXPECT_FALSE(LiveGrokSetupExecutor(withoutShell).shellPath().empty());
}

// The order of choice is the manifest's command, then the text between the first pair of backticks
// in its hint, then the default command. A source that is blank after trimming counts as absent
// and the next one is tried.
TEST(GrokSetupRunner, TheInstallCommandComesFromTheManifestsSetUpBlock) {
    const std::string fallback = GrokDefaults::installCommand();
    struct Case {
        std::string name;
        std::optional<SetupBlock> setup;
        std::string expected;
    };
    auto block = [](std::optional<std::string> command, std::optional<std::string> hint) {
        SetupBlock b;
        b.installCommand = std::move(command);
        b.installHint = std::move(hint);
        return b;
    };
    // The first row has both a command and a usable hint, and the command wins. In "a `one` b
    // `two`" only the first pair counts. An unclosed backtick or a pair around blanks yields
    // nothing, so the fallback is used.
    const std::vector<Case> cases = {
        {"command trimmed of blanks", block(" \tbrew install grok \t", "Run `npm i grok`."),
         "brew install grok"},
        {"blank command, hint between backticks", block("  \t", "Install with ` npm i -g grok `."),
         "npm i -g grok"},
        {"no command, first backtick pair of the hint", block(std::nullopt, "a `one` b `two`"),
         "one"},
        {"a single backtick", block(std::nullopt, "Install with `npm i -g grok"), fallback},
        {"nothing between the backticks", block(std::nullopt, "empty `  ` here"), fallback},
        {"no command and no hint", block(std::nullopt, std::nullopt), fallback},
        {"no set-up block", std::nullopt, fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto manifest = GrokDefaults::grokManifest();
        manifest.setup = c.setup;
        EXPECT_EQ(GrokSetupRunner::canonicalInstallCommand(manifest), c.expected);
    }
    EXPECT_EQ(GrokSetupRunner::canonicalInstallCommand(GrokDefaults::grokManifest()), fallback);
}

TEST(LiveGrokSetupExecutor, SplitsLinesAndCutsTheFailureTail) {
    // "\r\n" counts as one break and a lone "\r" as another. Lines of blanks are dropped, but the
    // blanks around "d" stay, so lines are filtered and not trimmed.
    EXPECT_EQ(LiveGrokSetupExecutor::splitLines("a\r\nb\rc\n \t \n\n  d  "),
              (std::vector<std::string>{"a", "b", "c", "  d  "}));
    EXPECT_EQ(LiveGrokSetupExecutor::splitLines(" \t\n"), std::vector<std::string>{});

    struct Case {
        std::string tail;
        std::string expected;
    };
    // 600 characters with a limit of 500 lose exactly the 100 leading x, so one x in the result
    // would show a wrong cut.
    const std::string long600 = std::string(100, 'x') + std::string(500, 'y');
    std::string accents;
    // One "a" and 500 accented letters make 501 characters but 1001 bytes. Cutting by characters
    // removes just the "a"; a cut at 500 bytes would leave only 250 letters.
    for (int i = 0; i < 501; ++i) accents += i == 0 ? "a" : "\u00e9";
    // A tail that is empty or all blanks adds nothing, not even a line break after "boom".
    // Otherwise the trimmed tail follows on a new line.
    const std::vector<Case> cases = {
        {"", "boom"},
        {" \n\t\n", "boom"},
        {"\n  last words \n", "boom\nlast words"},
        {long600, "boom\n" + std::string(500, 'y')},
        // Characters, not bytes.
        {accents, "boom\n" + accents.substr(1)},
    };
    const auto row = ErrorEnvelope::fromCatalog("GROK_RUN_FAILED");
    for (const auto& c : cases) {
        auto envelope = LiveGrokSetupExecutor::runFailedEnvelope("boom", c.tail);
        EXPECT_EQ(envelope.code, "GROK_RUN_FAILED");
        EXPECT_EQ(envelope.message, c.expected);
        EXPECT_FALSE(envelope.requiresManual);
        EXPECT_EQ(envelope.retryable, row.retryable);
        EXPECT_EQ(envelope.agentAction, row.agentAction);
        EXPECT_EQ(envelope.fixCommand, row.fixCommand);
        EXPECT_EQ(envelope.helpRef, row.helpRef);
        EXPECT_FALSE(envelope.traceId);
    }
}

struct LiveFixture {
    // Must be declared before options, whose default environment is taken from it; members are
    // initialised in order of declaration.
    testing::TemporaryHome temp;
    LiveGrokSetupExecutor::Options options{.shellPath = "/bin/bash",
                                           .installTimeout = std::chrono::minutes(1),
                                           .downloadTimeout = std::chrono::seconds(10),
                                           .environment = temp.programEnvironment()};
    Progress progress;
    // The executor is built anew from the current options on each call, so a test can change them
    // up to this point. The call blocks until the install is over.
    GrokInstallResult install(const std::string& command, std::stop_token stop = {}) {
        LiveGrokSetupExecutor executor(options);
        return executor.runInstall(command, progress.callback(), stop);
    }
};

const SetupProgressLine starting{Stream::status, "Starting install\u2026"};
const SetupProgressLine finished{Stream::status, "Install finished."};

TEST(LiveGrokSetupExecutor, ReportsTheInstallsOutputLineByLine) {
    struct Case {
        std::string name;
        std::string command;
        Lines out, err;
    };
    // "\\377" is a byte that cannot occur in UTF-8, and the pause after it gives it time to arrive
    // apart from "good", which must survive. In the last row $0 is the shell's own name, so grep
    // counts one line when bash runs the command.
    const std::vector<Case> cases = {
        {"silent", "true", {}, {}},
        {"blank lines and lines of blanks are not reported; the last line needs no break",
         "printf 'one\\n\\n   \\n\\t\\r\\ntwo'; printf 'warn\\r\\n' >&2",
         {{Stream::standardOutput, "one"}, {Stream::standardOutput, "two"}},
         {{Stream::standardError, "warn"}}},
        {"output that is not UTF-8 is dropped",
         "printf 'bad \\377\\n'; sleep 0.2; echo good",
         {{Stream::standardOutput, "good"}},
         {}},
        {"the login shell runs the command",
         "echo \"$0\" | grep -c bash",
         {{Stream::standardOutput, "1"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveFixture f;
        auto result = f.install(c.command);
        EXPECT_TRUE(result.isSuccess()) << (result.error() ? result.error()->message : "");
        // Output and errors travel separately and have no fixed order between them, so each stream
        // is compared alone. Only the first and last lines have a fixed place in the whole list.
        EXPECT_EQ(f.progress.of(Stream::standardOutput), c.out);
        EXPECT_EQ(f.progress.of(Stream::standardError), c.err);
        EXPECT_EQ(f.progress.of(Stream::status), (Lines{starting, finished}));
        EXPECT_EQ(f.progress.lines.front(), starting);
        EXPECT_EQ(f.progress.lines.back(), finished);
    }
}

TEST(LiveGrokSetupExecutor, AFailedInstallGivesItsStatusAndTheTailOfItsOutput) {
    std::string last40;
    for (int i = 61; i <= 100; ++i)
        last40 += (i > 61 ? "\n" : "") + std::string("line ") + std::to_string(i) + " " +
                  std::string(20, '.');
    struct Case {
        std::string name;
        std::string command;
        std::string message;
    };
    // A shell killed by signal 9 is reported as 9, not as the 137 a parent shell would show. When
    // no valid output was kept, the message ends after the status with no line break.
    const std::vector<Case> cases = {
        {"100 lines, then status 2",
         "for i in $(seq 1 100); do echo \"line $i ....................\"; done; exit 2",
         "Grok install exited 2.\n" + last40.substr(last40.size() - 500)},
        {"nothing kept when the output was not UTF-8", "printf '\\377\\n'; exit 3",
         "Grok install exited 3."},
        {"ended by a signal: its number", "echo going; kill -9 $$",
         "Grok install exited 9.\ngoing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveFixture f;
        auto result = f.install(c.command);
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.error()->code, "GROK_RUN_FAILED");
        EXPECT_EQ(result.error()->message, c.message);
        EXPECT_FALSE(result.error()->requiresManual);
        EXPECT_EQ(f.progress.lines.front(), starting);
        // A failed install reports its start but no closing status line; the outcome is only in
        // the result.
        EXPECT_EQ(f.progress.of(Stream::status), Lines{starting});
    }

    // With no shell to start, the failure comes from the launch itself. The start line is still
    // reported, so it is sent before the launch is known to have worked.
    LiveFixture f;
    f.options.shellPath = (f.temp.base() / "no-such-shell").string();
    auto result = f.install("true");
    ASSERT_FALSE(result.isSuccess());
    EXPECT_TRUE(result.error()->message.starts_with("Could not launch installer: "))
        << result.error()->message;
    // Some reason must follow the fixed prefix; its wording depends on the system and is not
    // compared.
    EXPECT_GT(result.error()->message.size(), std::string("Could not launch installer: ").size());
    EXPECT_FALSE(result.error()->requiresManual);
    EXPECT_EQ(f.progress.lines, Lines{starting});
}

// A process that has ended: gone, or a zombie left to whoever adopted it.
bool ended(pid_t pid) {
    // For a process that is gone the file cannot be opened and the text stays empty, which counts
    // as ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The name in parentheses may itself contain blanks or a closing parenthesis, so the last one
    // is searched for. The state letter is two places after it: in "12 (a) Z" the parenthesis is
    // at 5 and the Z at 7.
    auto close = text.rfind(')');
    return text.empty() || (close != std::string::npos && text.substr(close + 2, 1) == "Z");
}

bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
    // The steady clock keeps the limit correct even if the system time is changed during the wait.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Tries 250 times, 20 ms apart, so for about five seconds. A file that is missing or still empty
// fails the extraction and is tried again; 0 means that no pid appeared.
pid_t readPid(const fs::path& file) {
    for (int i = 0; i < 250; ++i) {
        std::ifstream in(file);
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

TEST(LiveGrokSetupExecutor, ATimeLimitOrACancelStopsTheWholeInstall) {
    {
        LiveFixture f;
        // The shell starts a sleep of 60 seconds in the background and waits for it, so the limit
        // of one second is sure to strike. Stopping only the shell would leave that sleep running,
        // which is why its pid is recorded.
        f.options.installTimeout = 1s;
        auto pidFile = f.temp.base() / "helper.pid";
        auto result =
            f.install("echo started; sleep 60 & echo $! > '" + pidFile.string() + "'; wait");
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.error()->code, "GROK_RUN_FAILED");
        EXPECT_EQ(result.error()->message,
                  "Grok install took longer than 1 seconds and was stopped.\nstarted");
        pid_t helper = readPid(pidFile);
        // Without this check a pid of 0 would make the next one pass for nothing: /proc has no
        // entry for 0, so ended() would return true.
        ASSERT_GT(helper, 0);
        EXPECT_TRUE(endsWithin(helper, 5s));
    }
    {
        LiveFixture f;
        auto pidFile = f.temp.base() / "helper.pid";
        std::stop_source stop;
        // Waiting for the pid file ensures that the cancel reaches an install already running its
        // helper. If no pid appears, no stop is requested and the fixture's time limit of one
        // minute ends the install.
        std::thread canceller([&] {
            if (readPid(pidFile) > 0) stop.request_stop();
        });
        auto result =
            f.install("sleep 60 & echo $! > '" + pidFile.string() + "'; wait", stop.get_token());
        // Joined before the assertions, because a failed ASSERT returns at once and destroying a
        // thread that is still joinable terminates the program.
        canceller.join();
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.error()->code, "GROK_CANCELLED");
        // Unlike a timeout, a cancel has its own code, and its message carries no tail of the
        // output.
        EXPECT_EQ(result.error()->message, "Grok install was cancelled.");
        EXPECT_FALSE(result.error()->requiresManual);
        EXPECT_TRUE(endsWithin(readPid(pidFile), 5s));
    }
}

TEST(LiveGrokSetupExecutor, TheSignInStartsInTheBackgroundAndOutlivesItsShell) {
    testing::TemporaryHome temp;
    auto marker = temp.base() / "signed-in";
    LiveGrokSetupExecutor executor(temp.programEnvironment(), std::string("/bin/bash"));
    // The sign-in sleeps first: the shell must not wait for it, nor take it down when it ends.
    EXPECT_TRUE(executor.launchSignIn("sh -c 'sleep 1; echo $PPID > \"" + marker.string() + "\"'"));
    // The command sleeps for a second before it writes the marker, so its absence here shows that
    // the launch returned without waiting.
    EXPECT_FALSE(fs::exists(marker));
    // The marker takes about one second; ten leave room for a slow machine, and the loop ends as
    // soon as the file exists.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(fs::exists(marker));

    // A shell that cannot be started is reported as false, since a launch has no result object to
    // carry an error.
    LiveGrokSetupExecutor missing(temp.programEnvironment(),
                                  (temp.base() / "no-such-shell").string());
    EXPECT_FALSE(missing.launchSignIn("grok"));
}

// The installer and the sign-in run what the network gave: they see the caller's environment
// without the product's secrets.
TEST(LiveGrokSetupExecutor, TheInstallerAndTheSignInSeeNoProductSecrets) {
    for (const bool signIn : {false, true}) {
        SCOPED_TRACE(signIn ? "sign-in" : "install");
        LiveFixture f;
        // Both values contain the word "secret", so one search of the written environment covers
        // them. Nothing else in that environment, such as the path of the temporary home, may
        // contain the word.
        f.options.environment = f.options.environment.with("QUARRY_JUDGE_TOKEN", "judge-secret")
                                    .with("QUARRY_X_API_KEY", "x-secret");
        const auto seen = f.temp.base() / "environment";
        const auto written = f.temp.base() / "written";
        // The second file appears only once the first is complete.
        const std::string command =
            "sh -c 'env > \"" + seen.string() + "\"; touch \"" + written.string() + "\"'";
        // The launch returns before the command has run, so the file must be waited for, while an
        // install has finished when its call returns.
        if (signIn) {
            EXPECT_TRUE(LiveGrokSetupExecutor(f.options).launchSignIn(command));
            auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!fs::exists(written) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(20ms);
        } else {
            EXPECT_TRUE(f.install(command).isSuccess());
        }
        ASSERT_TRUE(fs::exists(written));
        std::ifstream in(seen);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // Shows that the caller's environment was really handed on. Without it, an empty
        // environment would also pass the search for secrets below.
        EXPECT_NE(text.find("QUARRY_HOME=" + f.temp.root().string()), std::string::npos) << text;
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
