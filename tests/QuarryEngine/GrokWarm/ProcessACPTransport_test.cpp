/*
 * Runs ProcessACPTransport against real child processes, with this test binary itself playing the
 * agent. Each helper at the top is one agent behaviour, chosen by the QUARRY_TEST_HELPER variable
 * that helperAgent() hands to the child. A test starts the transport, reads its inbound channel by
 * pop() or drain(), and then checks that the stream ended and that the child's pid is gone. The
 * pid is looked up only after the agent exited, terminate() was called or the transport was
 * dropped. The program and arguments of a launch are checked separately, without starting a
 * process.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <set>
#include <thread>

#include "QuarryCore/Platform/ProcessVariables.h"
#include "QuarryEngine/Grok/ProcessACPTransport.h"
#include "tests/QuarryEngine/GrokWarm/GrokWarmSupport.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

// Agents played by this test binary (started as "<binary> agent --model M ... stdio").

// One line each: the arguments, the folder, then NAME=value for the variables asked for in
// HELPER_SHOW ("-" when unset); then waits for the end of its input.
QY_TEST_HELPER(report) {
    // The brackets show where one argument ends and the next begins, so an argument that holds a
    // space cannot pass for two.
    std::string line = "args=";
    for (const auto& a : args) line += "[" + a + "]";
    std::cout << line << "\ncwd=" << std::filesystem::current_path().string() << "\n";
    // An unset variable comes back as a null pointer, from which no std::string may be built,
    // hence the test before the second lookup.
    std::string names = quarry::ProcessVariables::find("HELPER_SHOW")
                            ? quarry::ProcessVariables::find("HELPER_SHOW")
                            : "";
    std::size_t start = 0;
    while (start < names.size()) {
        auto end = names.find(',', start);
        // The last name has no comma after it and runs to the end of the list. For "A,B" the names
        // are at 0 and 2, and start then becomes 4, past the size of 3, which ends the loop.
        if (end == std::string::npos) end = names.size();
        const std::string name = names.substr(start, end - start);
        const char* v = quarry::ProcessVariables::find(name.c_str());
        std::cout << name << "=" << (v ? v : "-") << "\n";
        start = end + 1;
    }
    // Standard output is a pipe here and is buffered; without the flush the lines would stay in
    // this process while it waits for input below.
    std::cout << std::flush;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 0;
}

// Output in awkward pieces, then exit.
QY_TEST_HELPER(chunks) {
    // Writes straight to the descriptor, so that each call is a piece of its own and no stream
    // buffer joins them.
    auto put = [](std::string_view bytes) { ::write(1, bytes.data(), bytes.size()); };
    // "thr" is left unfinished over the pause, so the reader has to keep it and join it with the
    // "ee" of the next piece.
    put("one\ntwo\nthr");
    ::usleep(100000);
    // The literal is broken after \xfe because a hex escape takes in all hex digits that follow,
    // and the A of the next line would become part of it. The bytes ff and fe occur in no valid
    // UTF-8 text.
    put("ee\r\n   \n\n\xff\xfe"
        "A\nfour\n");
    put("tail without newline");
    return 0;
}

// Ignores SIGTERM before it prints "ready", so whoever has read that line knows that a SIGTERM can
// no longer end this process. It never reads its input either, so closing the pipe does not stop
// it.
QY_TEST_HELPER(stubbornAgent) {
    std::signal(SIGTERM, SIG_IGN);
    std::cout << "ready" << std::endl;
    for (;;) ::pause();
}

// One line, then 64 KiB pieces without a line feed for ever.
QY_TEST_HELPER(endlessLine) {
    // An ignored signal stays ignored across exec, so the default action is set again: a write
    // after the reader has gone then ends this process. The check on write() covers other
    // failures.
    std::signal(SIGPIPE, SIG_DFL);
    std::cout << "ready" << std::endl;
    const std::string piece(65536, 'x');
    for (;;)
        if (::write(1, piece.data(), piece.size()) < 0) return 1;
}

// Exits at once and without output, for tests that need an agent that is already gone.
QY_TEST_HELPER(quit) {
    return 0;
}

// Copies its input to its output line by line.
QY_TEST_HELPER(echo) {
    // Each line is flushed on its own, so it comes back while the input is still open.
    std::string line;
    while (std::getline(std::cin, line)) std::cout << line << "\n" << std::flush;
    return 0;
}

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace std::chrono_literals;

// Options that start this binary as the named helper. The short killGrace keeps tests with an
// agent that ignores SIGTERM from taking long.
ProcessACPTransport::Options helperAgent(const std::string& helper) {
    ProcessACPTransport::Options options;
    options.command = testing::selfExecutable();
    options.model = "grok-test";
    options.environment = QuarryEnvironment::fromProcess();
    // Passed as an extra variable and not as part of the environment, so a test can replace
    // options.environment and still reach its helper.
    options.extraEnv = {{"QUARRY_TEST_HELPER", helper}};
    options.killGrace = 300ms;
    return options;
}

// A failed start is recorded as a test failure and gives null, so callers check the pointer before
// they use it.
std::shared_ptr<ProcessACPTransport> start(const ProcessACPTransport::Options& options) {
    auto started = ProcessACPTransport::start(options);
    if (!started) {
        ADD_FAILURE() << "could not start: " << started.error().message;
        return nullptr;
    }
    return started.value();
}

// Every line until the stream ends (or 20 s pass).
std::vector<std::string> drain(ACPTransport& transport, std::size_t atMost = 1000) {
    std::vector<std::string> lines;
    auto inbound = transport.inboundLines();
    // One deadline for the whole drain, not one for each line, so an agent that sends slowly
    // cannot stretch it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (lines.size() < atMost) {
        auto item = inbound->pop(deadline);
        // Any other item stops the loop, be it the end of the stream or the passed deadline; the
        // returned lines alone do not tell which it was.
        if (auto* line = std::get_if<std::string>(&item))
            lines.push_back(*line);
        else
            break;
    }
    return lines;
}

// Looks at the launch options without starting anything. A bare name is run through /usr/bin/env,
// which searches PATH, and becomes its first argument; a path is run directly. Only refuseAll
// leaves out --always-approve, and a model name with a space stays one argument.
TEST(ProcessACPTransport, ProgramAndArguments) {
    struct Case {
        std::string command;
        GrokToolApproval approval;
        std::string executable;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"grok",
         GrokToolApproval::approveAll,
         "/usr/bin/env",
         {"grok", "agent", "--model", "grok build", "--always-approve", "stdio"}},
        {"/usr/local/bin/grok",
         GrokToolApproval::approveAll,
         "/usr/local/bin/grok",
         {"agent", "--model", "grok build", "--always-approve", "stdio"}},
        {"grok",
         GrokToolApproval::approveLookups,
         "/usr/bin/env",
         {"grok", "agent", "--model", "grok build", "--always-approve", "stdio"}},
        {"grok",
         GrokToolApproval::refuseAll,
         "/usr/bin/env",
         {"grok", "agent", "--model", "grok build", "stdio"}},
        {"/opt/grok",
         GrokToolApproval::refuseAll,
         "/opt/grok",
         {"agent", "--model", "grok build", "stdio"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ProcessACPTransport::Options options;
        options.command = c.command;
        options.model = "grok build";
        options.cwd = "/tmp/scratch";
        options.approval = c.approval;
        auto launch = ProcessACPTransport::launchOptions(options);
        EXPECT_EQ(launch.executable, c.executable);
        EXPECT_EQ(launch.arguments, c.arguments);
        EXPECT_EQ(launch.workingDirectory, std::filesystem::path("/tmp/scratch"));
        // The agent gets its requests over standard input, so that has to be a pipe.
        EXPECT_TRUE(launch.pipeStandardInput);
    }
}

TEST(ProcessACPTransport, TheAgentSeesItsArgumentsFolderAndEnvironmentWithoutSecrets) {
    testing::TemporaryHome home;
    auto options = helperAgent("report");
    // The agent's environment is the one it is handed, never this process's: a variable only
    // handed reaches it, one this process has but the handed one lacks does not.
    options.environment = home.programEnvironment()
                              .with("QUARRY_JUDGE_TOKEN", "judge-secret")
                              .with("QUARRY_X_API_KEY", "x-secret")
                              .with("GROKWARM_SHARED", "parent")
                              .with("GROKWARM_HANDED", "handed")
                              .without("HOME");
    options.cwd = home.base().string();
    options.approval = GrokToolApproval::refuseAll;
    // An extra variable wins over one of the same name in the handed environment, here "manifest"
    // over "parent". The token added next is withheld all the same: secrets are dropped whichever
    // way they come in.
    options.extraEnv["GROKWARM_SHARED"] = "manifest";
    options.extraEnv["QUARRY_REPLY_TOKEN"] = "from-manifest";
    options.extraEnv["HELPER_SHOW"] =
        "GROKWARM_SHARED,QUARRY_HOME,QUARRY_JUDGE_TOKEN,QUARRY_X_API_KEY,QUARRY_REPLY_TOKEN,"
        "GROKWARM_HANDED,HOME";
    // If this process had no HOME, its absence in the agent would prove nothing about inheritance.
    ASSERT_TRUE(ProcessVariables::find("HOME"));
    auto transport = start(options);
    ASSERT_TRUE(transport);
    // Nine lines are the arguments, the folder and the seven names asked for. The agent then waits
    // for input, so without the limit drain() would sit out its 20 s.
    const auto lines = drain(*transport, 9);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "args=[agent][--model][grok-test][stdio]",
                         "cwd=" + home.base().string(),
                         "GROKWARM_SHARED=manifest",
                         "QUARRY_HOME=" + home.root().string(),
                         "QUARRY_JUDGE_TOKEN=-",
                         "QUARRY_X_API_KEY=-",
                         "QUARRY_REPLY_TOKEN=-",
                         "GROKWARM_HANDED=handed",
                         "HOME=-",
                     }));
    transport->terminate();
    ASSERT_TRUE(transport->waitUntilEnded(5s));
    EXPECT_TRUE(testing::processGone(transport->pid()));
}

TEST(ProcessACPTransport, OutputIsSplitIntoLinesAtLineFeeds) {
    auto transport = start(helperAgent("chunks"));
    ASSERT_TRUE(transport);
    // Blank and non-UTF-8 lines are dropped, a carriage return stays, the unfinished last line
    // is lost, and the stream ends when the agent exits.
    EXPECT_EQ(drain(*transport), (std::vector<std::string>{"one", "two", "three\r", "four"}));
    EXPECT_TRUE(transport->waitUntilEnded(5s));
    EXPECT_TRUE(testing::processGone(transport->pid()));
}

TEST(ProcessACPTransport, TerminateStopsAnAgentThatIgnoresSIGTERM) {
    auto transport = start(helperAgent("stubbornAgent"));
    ASSERT_TRUE(transport);
    EXPECT_EQ(transport->inboundLines()->pop(std::chrono::steady_clock::now() + 20s),
              ACPLineChannel::Item(std::string("ready")));
    transport->terminate();
    // A second call has to be harmless.
    transport->terminate();
    // This pop() has no deadline: it returns because terminate() ends the stream, even while the
    // agent ignores SIGTERM.
    EXPECT_TRUE(std::holds_alternative<ACPLineChannel::Ended>(transport->inboundLines()->pop()));
    ASSERT_TRUE(transport->waitUntilEnded(10s));
    EXPECT_TRUE(testing::processGone(transport->pid()));
}

// The line before the flood arrives; then either the cap or terminate() ends the stream, the
// agent is stopped and reaped, and dropping the transport returns.
TEST(ProcessACPTransport, AnAgentThatNeverEndsItsLineIsStopped) {
    for (bool capped : {true, false}) {
        SCOPED_TRACE(capped ? "the line cap" : "terminate() during the flood");
        // Kept outside the inner block because the pid is checked after the transport has been
        // dropped.
        pid_t pid;
        {
            auto options = helperAgent("endlessLine");
            // 1 GiB is 16384 of the helper's pieces, which leaves terminate() to end the stream;
            // the capped run keeps the default limit.
            if (!capped) options.maxLineBytes = std::size_t(1) << 30;
            auto transport = start(options);
            ASSERT_TRUE(transport);
            pid = transport->pid();
            auto inbound = transport->inboundLines();
            EXPECT_EQ(inbound->pop(std::chrono::steady_clock::now() + 20s),
                      ACPLineChannel::Item(std::string("ready")));
            if (!capped) transport->terminate();
            EXPECT_TRUE(std::holds_alternative<ACPLineChannel::Ended>(
                inbound->pop(std::chrono::steady_clock::now() + 20s)));
            EXPECT_TRUE(transport->waitUntilEnded(10s));
        }
        EXPECT_TRUE(testing::processGone(pid));
    }
}

// Nothing calls terminate() or waits here. Leaving the block releases the transport, and the pid
// is checked right after, so the destructor must have stopped and reaped the agent before it
// returns.
TEST(ProcessACPTransport, DroppingTheTransportStopsTheAgent) {
    pid_t pid;
    {
        auto transport = start(helperAgent("stubbornAgent"));
        ASSERT_TRUE(transport);
        pid = transport->pid();
        // Waits for "ready", after which SIGTERM is surely ignored; the item itself does not
        // matter.
        transport->inboundLines()->pop(std::chrono::steady_clock::now() + 20s);
    }
    EXPECT_TRUE(testing::processGone(pid));
}

// Writing to a pipe without a reader raises SIGPIPE, whose default action would end the whole test
// program. Reaching the last line is the proof.
TEST(ProcessACPTransport, WritingToAGoneAgentDoesNotEndTheProgram) {
    auto transport = start(helperAgent("quit"));
    ASSERT_TRUE(transport);
    EXPECT_TRUE(drain(*transport).empty());
    ASSERT_TRUE(transport->waitUntilEnded(5s));
    const std::string big(65536, 'x');
    for (int i = 0; i < 8; ++i) transport->send(big + "\n");
    SUCCEED() << "still running after writes to a closed pipe";
}

// Each line is over 6000 bytes, more than the 4096 that Linux writes to a pipe in one piece, so
// the transport itself has to keep lines of different threads apart.
TEST(ProcessACPTransport, LinesSentFromSeveralThreadsArriveWhole) {
    auto transport = start(helperAgent("echo"));
    ASSERT_TRUE(transport);
    constexpr int kThreads = 4, kLines = 40;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                transport->send(std::to_string(t) + ":" + std::to_string(i) + ":" +
                                std::string(6000, static_cast<char>('a' + t)) + "\n");
        });
    // All sends return before the first line is popped, so 160 lines, some 960 KB, must get
    // through with nobody reading the inbound channel.
    for (auto& s : senders) s.join();
    const auto lines = drain(*transport, kThreads * kLines);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::set<std::string> seen;
    for (const auto& line : lines) {
        // The thread number is a single digit, which holds for up to ten threads. "2:17:ccc..."
        // gives t = 2, a body of 6000 times 'c' and the name "2:17".
        const auto t = line.at(0) - '0';
        const auto body = line.substr(line.rfind(':') + 1);
        EXPECT_EQ(body, std::string(6000, static_cast<char>('a' + t)));
        seen.insert(line.substr(0, line.rfind(':')));
    }
    // A line that arrived twice would leave the set smaller than the list.
    EXPECT_EQ(seen.size(), lines.size());
}

// The command is a path, so it is run directly and start() itself can report ENOENT. A bare name
// would start /usr/bin/env first, and that would succeed.
TEST(ProcessACPTransport, ALaunchFailureIsReported) {
    auto options = helperAgent("quit");
    options.command = "/nonexistent/grok";
    auto started = ProcessACPTransport::start(options);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().code, ENOENT);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
