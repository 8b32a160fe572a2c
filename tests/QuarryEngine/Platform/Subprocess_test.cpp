/*
 * Tests Subprocess, which starts programs, feeds and drains their pipes, and stops them along with
 * the processes they started. The helpers at the top run as child processes that show one
 * behaviour apiece, such as reporting what they inherited, flooding both streams or ignoring
 * SIGTERM. Tests go through run, which waits for the result, or through spawn, which returns a
 * handle to read from, wait on or terminate. Grandchildren are not this process's to reap, so
 * their end is polled for with processGone. The upper time bounds are wide, as they need only tell
 * a prompt return from a hang.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "QuarryCore/Platform/ProcessVariables.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

// Reports what the child sees: arguments, one variable, its folder, its standard input and its
// open descriptors; then copies standard input to standard output.
QY_TEST_HELPER(inspect) {
    std::cout << "args=";
    for (const auto& a : args) std::cout << "[" << a << "]";
    const char* v = quarry::ProcessVariables::find("QY_PROBE");
    std::cout << "\nprobe=" << (v ? v : "(unset)")
              << "\ncwd=" << std::filesystem::current_path().string();
    // Device numbers are compared, so the null device is recognised whoever opened it; a pipe is
    // no character device and gives 0.
    struct stat in {
    }, null{};
    ::fstat(0, &in);
    ::stat("/dev/null", &null);
    std::cout << "\nstdinIsNull=" << (in.st_rdev == null.st_rdev && S_ISCHR(in.st_mode));
    std::cout << "\nfds=";
    if (DIR* d = ::opendir("/proc/self/fd")) {
        int self = ::dirfd(d);
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            // The descriptor that reads this folder is left out, as it is open only for the
            // listing.
            if (std::atoi(e->d_name) != self) std::cout << e->d_name << ",";
        }
        ::closedir(d);
    }
    // Copies until end of file, so the child cannot finish before its standard input is closed.
    std::cout << "\n" << std::cin.rdbuf() << std::flush;
    return 0;
}

// Writes `n` bytes to each stream and exits with the code given.
QY_TEST_HELPER(flood) {
    std::string chunk(std::stoul(args.at(0)), 'o');
    // Standard output is written in full before standard error starts, so a reader that drained
    // only standard error would leave a large run stuck here.
    std::cout << chunk << std::flush;
    std::cerr << std::string(chunk.size(), 'e') << std::flush;
    return std::stoi(args.at(1));
}

// Ignores SIGTERM, starts a grandchild in its group, prints the grandchild's pid, and waits.
QY_TEST_HELPER(stubborn) {
    // Set before the fork, so the grandchild inherits it, and before the pid is printed, so a test
    // that has read the pid knows that SIGTERM is already ignored.
    std::signal(SIGTERM, SIG_IGN);
    pid_t grandchild = ::fork();
    // The grandchild closes its copies of the output pipes, so it does not hold them open once its
    // parent is dead.
    if (grandchild == 0) {
        ::close(1);
        ::close(2);
        for (;;) ::pause();
    }
    std::cout << grandchild << std::endl;
    for (;;) ::pause();
}

// Leaves a grandchild that keeps standard output open, and exits at once.
QY_TEST_HELPER(leaveGrandchild) {
    // The sleep outlasts the test's 10 s bound, so a run that waited for the pipes to close would
    // fail it.
    if (::fork() == 0) {
        ::sleep(30);
        ::_exit(0);
    }
    // endl must flush here, because _exit does not flush the stream.
    std::cout << "parent done" << std::endl;
    ::_exit(3);
}

QY_TEST_HELPER(killSelf) {
    ::kill(::getpid(), SIGKILL);
    return 0;
}

// Starts two sleepers, one from the main thread and one from a thread that has ended by the time
// their pids are printed, and waits to be killed.
QY_TEST_HELPER(parentOfSleepers) {
    auto sleeper = [] {
        quarry::Subprocess::Options options;
        options.executable = "/bin/sleep";
        options.arguments = {"120"};
        return quarry::Subprocess::spawn(options).value();
    };
    quarry::Subprocess fromMain = sleeper();
    // Keeps the worker's handle past the end of its thread; a handle destroyed there would stop
    // the child.
    std::optional<quarry::Subprocess> fromWorker;
    std::thread([&] { fromWorker.emplace(sleeper()); }).join();
    std::cout << fromMain.pid() << " " << fromWorker->pid() << std::endl;
    for (;;) ::pause();
}

namespace quarry {
namespace {
namespace QUARRY_UNIT {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::readLine;

// True once the pid no longer exists or is a zombie. Signal 0 delivers nothing and only tests for
// the process. The stat file begins with the pid, the name in parentheses and the state, which
// `>>` splits at blanks, so the name must contain none.
bool processGone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    stat >> pidText >> name >> state;
    return state == "Z"; // a zombie waiting for init counts as gone
}

TEST(Subprocess, PassesArgumentsEnvironmentFolderAndNoStrayDescriptors) {
    testing::TemporaryHome temp;
    int stray = ::open("/dev/null", O_RDONLY); // not close-on-exec on purpose
    auto options = testing::helper("inspect", {"a b", "", "$HOME;x"});
    (*options.environment)["QY_PROBE"] = "value with spaces";
    options.workingDirectory = temp.base();
    auto result = Subprocess::run(options);
    ::close(stray);
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    // The arguments arrive unsplit and unexpanded, the empty one included, as no shell handles
    // them. With no input given, standard input is the null device, and the stray descriptor is
    // missing from the list.
    EXPECT_EQ(result.standardOutput, "args=[a b][][$HOME;x]\nprobe=value with spaces\ncwd=" +
                                         temp.base().string() + "\nstdinIsNull=1\nfds=0,1,2,\n");
}

TEST(Subprocess, FeedsStandardInputAndCollectsLargeOutputOnBothStreams) {
    auto inspect = testing::helper("inspect");
    Subprocess::RunOptions feed;
    // 1 MiB is more than a pipe holds by default, and inspect writes while it reads, so run must
    // feed and drain at the same time or both sides would block.
    feed.input = std::string(1 << 20, 'i');
    auto echoed = Subprocess::run(inspect, feed);
    ASSERT_TRUE(echoed.succeeded());
    EXPECT_NE(echoed.standardOutput.find("stdinIsNull=0"), std::string::npos);
    // The echo comes after inspect's report, so the last 1 MiB of the output is compared.
    EXPECT_EQ(echoed.standardOutput.substr(echoed.standardOutput.size() - (1 << 20)), *feed.input);

    std::size_t streamed = 0;
    Subprocess::RunOptions watch;
    watch.onStandardOutput = [&](std::string_view chunk) { streamed += chunk.size(); };
    // Limits what is kept of each stream, not what is read: the callback still sees 3,000,000
    // bytes while 1,000 are captured.
    watch.maxCapturedBytes = 1000;
    auto flood = Subprocess::run(testing::helper("flood", {"3000000", "7"}), watch);
    EXPECT_TRUE(flood.launched());
    EXPECT_FALSE(flood.timedOut);
    EXPECT_EQ(flood.exit.exitCode, 7);
    EXPECT_FALSE(flood.succeeded());
    EXPECT_EQ(streamed, 3000000u);
    EXPECT_EQ(flood.standardOutput.size(), 1000u);
    EXPECT_EQ(flood.standardError.size(), 1000u);
    EXPECT_TRUE(flood.outputTruncated);
}

TEST(Subprocess, TerminateEscalatesToSigkillForTheWholeGroup) {
    auto spawned = Subprocess::spawn(testing::helper("stubborn"));
    ASSERT_TRUE(spawned.ok());
    Subprocess child = std::move(spawned.value());
    // Having the pid in hand means that the child already ignores SIGTERM, so terminate has to
    // escalate.
    pid_t grandchild = std::stoi(readLine(child.standardOutput(), 30s));
    auto start = std::chrono::steady_clock::now();
    auto exit = child.terminate(300ms);
    // SIGTERM has no effect, so the whole grace period passes before SIGKILL follows.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(exit.signal, SIGKILL);
    // Polls for up to 2 s, as the orphan is reaped outside this process.
    for (int i = 0; i < 100 && !processGone(grandchild); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(processGone(grandchild));
}

TEST(Subprocess, RunStopsAChildAtItsDeadline) {
    Subprocess::RunOptions limits;
    limits.timeout = 2s;
    limits.killGrace = 300ms;
    auto start = std::chrono::steady_clock::now();
    auto result = Subprocess::run(testing::helper("stubborn"), limits);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
    // SIGTERM can be the one that ends it if the deadline comes before a slowly started helper has
    // begun to ignore it.
    EXPECT_TRUE(result.exit.signal == SIGKILL || result.exit.signal == SIGTERM);
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 15s);
}

TEST(Subprocess, AnExitIsSeenEvenWhileAGrandchildHoldsThePipes) {
    auto start = std::chrono::steady_clock::now();
    auto result = Subprocess::run(testing::helper("leaveGrandchild"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(result.exit.exitCode, 3);
    EXPECT_EQ(result.standardOutput, "parent done\n");
    EXPECT_FALSE(result.timedOut);
}

TEST(Subprocess, AnExitBeforeTheDeadlineIsNoTimeOutAndLeavesNothingRunning) {
    Subprocess::RunOptions limits;
    limits.timeout = 300ms;
    auto start = std::chrono::steady_clock::now();
    // A shell starts fast enough for its exit to come well before the deadline.
    Subprocess::Options options;
    options.executable = "/bin/sh";
    // The shell exits at once, while the sleep it leaves behind holds standard output open beyond
    // the 300 ms deadline. The run must count as finished in time, and the sleep must still be
    // stopped.
    options.arguments = {"-c", "sleep 30 & echo $!"};
    auto result = Subprocess::run(options, limits);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exit.exitCode, 0);
    ASSERT_FALSE(result.standardOutput.empty());
    pid_t holder = std::stoi(result.standardOutput);
    for (int i = 0; i < 100 && !processGone(holder); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(processGone(holder));
}

TEST(Subprocess, ARelativeExecutableIsTheFileOfThisProcesssFolder) {
    testing::TemporaryHome temp;
    // Both folders hold a `tool/which` that prints its own folder's name, so the output tells
    // which of the two ran.
    for (const char* side : {"parent", "child"}) {
        fs::create_directories(temp.base() / side / "tool");
        ASSERT_TRUE(Files::writeAtomically(temp.base() / side / "tool" / "which",
                                           std::string("#!/bin/sh\necho ") + side + "\n", 0755));
    }
    auto before = fs::current_path();
    fs::current_path(temp.base() / "parent");
    Subprocess::Options options;
    options.executable = "tool/which";
    options.workingDirectory = temp.base() / "child";
    auto result = Subprocess::run(options);
    // The current folder belongs to the whole process, so it is restored before anything is
    // checked.
    fs::current_path(before);
    EXPECT_EQ(result.standardOutput, "parent\n");
}

TEST(Subprocess, AStopTokenCancelsTheRunFromAnotherThread) {
    std::stop_source stop;
    Subprocess::RunOptions options;
    options.stopToken = stop.get_token();
    options.killGrace = 300ms;
    // Far beyond the 10 s bound below, so the deadline cannot be what ends the run.
    options.timeout = 60s;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(500ms);
        stop.request_stop();
    });
    Subprocess::Options stubborn;
    stubborn.executable = "/bin/sh";
    // A signal that the shell ignores stays ignored in the programs it starts, so the sleep
    // survives SIGTERM too and it takes SIGKILL to the group to end both.
    stubborn.arguments = {"-c", "trap '' TERM; sleep 30 & echo $!; while :; do sleep 1; done"};
    auto start = std::chrono::steady_clock::now();
    auto result = Subprocess::run(stubborn, options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    ASSERT_FALSE(result.standardOutput.empty());
    pid_t grandchild = std::stoi(result.standardOutput);
    for (int i = 0; i < 100 && !processGone(grandchild); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(processGone(grandchild));
}

TEST(Subprocess, LaunchFailuresAndSignals) {
    testing::TemporaryHome temp;
    Subprocess::Options missing;
    missing.executable = (temp.base() / "no-such-tool").string();
    EXPECT_EQ(Subprocess::run(missing).launchError->code, ENOENT);

    ASSERT_TRUE(Files::writeAtomically(temp.base() / "plain", "#!/bin/sh\n", 0644));
    Subprocess::Options notExecutable;
    notExecutable.executable = (temp.base() / "plain").string();
    EXPECT_EQ(Subprocess::run(notExecutable).launchError->code, EACCES);

    Subprocess::Options unknownName;
    unknownName.executable = "quarry-no-such-tool";
    // A bare name is looked up in the PATH given here for the child, whose one folder has no such
    // file.
    unknownName.environment = std::map<std::string, std::string>{{"PATH", temp.base().string()}};
    EXPECT_EQ(Subprocess::run(unknownName).launchError->code, ENOENT);

    auto killed = Subprocess::run(testing::helper("killSelf"));
    EXPECT_TRUE(killed.launched());
    EXPECT_EQ(killed.exit.signal, SIGKILL);
    // A child killed by a signal did launch, but it has no exit code to report.
    EXPECT_FALSE(killed.exit.exitCode);
}

TEST(Subprocess, FindsBareNamesInTheChildsPath) {
    testing::TemporaryHome temp;
    fs::create_directories(temp.base() / "bin");
    fs::copy_file(testing::selfExecutable(), temp.base() / "bin" / "qy-self");
    // A folder that does not exist is passed over, and the search goes on with the next one.
    auto found =
        Subprocess::findExecutable("qy-self", "/nonexistent:" + (temp.base() / "bin").string());
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, temp.base() / "bin" / "qy-self");

    auto options = testing::helper("flood", {"2", "0"});
    // The copy is this test binary, so it can run the flood helper under its new name. It is found
    // through the PATH set for the child below.
    options.executable = "qy-self";
    (*options.environment)["PATH"] = (temp.base() / "bin").string();
    auto result = Subprocess::run(options);
    EXPECT_TRUE(result.succeeded()) << (result.launchError ? result.launchError->message : "");
    EXPECT_EQ(result.standardOutput, "oo");
}

TEST(Subprocess, InteractiveHandleWritesReadsAndTerminates) {
    auto options = testing::helper("inspect");
    options.pipeStandardInput = true;
    auto spawned = Subprocess::spawn(options);
    ASSERT_TRUE(spawned.ok());
    Subprocess child = std::move(spawned.value());
    EXPECT_TRUE(child.writeToStandardInput("ping\n"));
    // inspect copies until end of file, so without this the wait below would run out.
    child.closeStandardInput();
    // Waiting before reading works here because the short report fits in the pipe; a child with
    // more output would block.
    auto exit = child.wait(std::chrono::steady_clock::now() + 30s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->exitCode, 0);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(child.standardOutput(), buffer, sizeof buffer)) > 0) out.append(buffer, n);
    EXPECT_NE(out.find("stdinIsNull=0"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 5), "ping\n");

    // A child that is still running when its handle goes away is stopped and reaped.
    pid_t pid;
    {
        auto stubborn = Subprocess::spawn(testing::helper("stubborn"));
        pid = stubborn.value().pid();
    }
    // Checked once, without polling, because the handle's destructor has already reaped the child.
    EXPECT_TRUE(processGone(pid));
}

// A parent killed outright cannot stop its children: the kernel does, as each child asked before
// it started its program. A child started from a thread that has since ended stays until then.
TEST(Subprocess, ChildrenDieWithTheirParent) {
    auto spawned = Subprocess::spawn(testing::helper("parentOfSleepers"));
    ASSERT_TRUE(spawned.ok());
    Subprocess parent = std::move(spawned.value());
    std::istringstream pids(readLine(parent.standardOutput(), 30s));
    pid_t fromMain = -1, fromWorker = -1;
    pids >> fromMain >> fromWorker;
    ASSERT_GT(fromMain, 0);
    ASSERT_GT(fromWorker, 0);
    // Gives a wrongly tied sleeper time to die: Linux sends the parent-death signal when the
    // thread that made the child ends, and the worker thread is gone by now.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(processGone(fromMain));
    EXPECT_FALSE(processGone(fromWorker));

    ::kill(parent.pid(), SIGKILL);
    // The signal went to the parent alone, not to its group, so it did not reach the sleepers
    // directly.
    ASSERT_TRUE(parent.wait(std::chrono::steady_clock::now() + 30s));
    for (pid_t child : {fromMain, fromWorker}) {
        for (int i = 0; i < 250 && !processGone(child); ++i) std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(processGone(child)) << child;
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
