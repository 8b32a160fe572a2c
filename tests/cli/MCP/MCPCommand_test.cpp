#include "cli/QuarryCLI.h"

#include <gtest/gtest.h>

#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

QY_TEST_HELPER(mcpServe) {
    // A program of its own: its environment is read once, as quarryctl's main reads it.
    return quarry::QuarryCLI::main({"mcp"}, quarry::QuarryEnvironment::fromProcess());
}

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// The real command in a child process: each request is answered before the next is sent, and
// the end of input ends the server with status 0.
TEST(MCPCommand, AnswersEachRequestAsItComesAndExitsZeroAtTheEndOfInput) {
    TemporaryHome home;
    auto options = helperIn(home.programEnvironment(), "mcpServe");
    options.pipeStandardInput = true;
    auto spawned = Subprocess::spawn(options);
    ASSERT_TRUE(spawned.ok());
    auto& child = spawned.value();
    auto ask = [&](const std::string& line) {
        EXPECT_TRUE(child.writeToStandardInput(line + "\n"));
        return json::parse(readLine(child.standardOutput()));
    };
    auto init = ask(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
    EXPECT_EQ(init.at("id"), 0);
    EXPECT_EQ(init.at("result").at("protocolVersion"), "2024-11-05");
    auto call = ask(
        R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"monitor_get","arguments":{}}})");
    EXPECT_EQ(call.at("id"), "c");
    EXPECT_EQ(call.at("result").at("content").at(0).at("text"), "Monitors: none saved");
    // The last request has no line feed: it is still served when the input ends.
    EXPECT_TRUE(child.writeToStandardInput(R"({"id":2,"method":"ping"})"));
    child.closeStandardInput();
    EXPECT_EQ(json::parse(readLine(child.standardOutput())),
              json::parse(R"({"jsonrpc":"2.0","id":2,"result":{}})"));
    auto exit = child.wait(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->exitCode, 0);
}

// A Grok call during a session gets no byte of the host's input: the request after it, already
// waiting in the pipe, is still read and answered by the server.
TEST(MCPCommand, AGrokCallReadsNothingOfTheHostsInput) {
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    FakeGrok::install(home.home() / ".local" / "bin");
    auto options = helperIn(programEnvironment(home, fake), "mcpServe");
    options.pipeStandardInput = true;
    auto spawned = Subprocess::spawn(options);
    ASSERT_TRUE(spawned.ok());
    auto& child = spawned.value();
    // Both requests at once: the second waits in the pipe while Grok runs.
    EXPECT_TRUE(child.writeToStandardInput(
        R"({"id":1,"method":"tools/call","params":{"name":"grok_ask","arguments":{"prompt":"hi","preferWarm":false}}})"
        "\n"
        R"({"id":2,"method":"ping"})"
        "\n"));
    auto asked = json::parse(readLine(child.standardOutput(), std::chrono::seconds(60)));
    EXPECT_EQ(asked.at("id"), 1);
    auto pinged = json::parse(readLine(child.standardOutput()));
    EXPECT_EQ(pinged, json::parse(R"({"jsonrpc":"2.0","id":2,"result":{}})"));
    child.closeStandardInput();
    auto exit = child.wait(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->exitCode, 0);
    auto entries = fake.entries();
    ASSERT_FALSE(entries.empty());
    std::size_t withInput = 0;
    for (const auto& entry : entries) {
        if (!entry.contains("stdin")) continue;
        ++withInput;
        EXPECT_EQ(entry.at("stdin"), "") << boost::json::serialize(entry);
    }
    EXPECT_GE(withInput, 1u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// An independent peer: a client on the official MCP TypeScript SDK starts the server over
// stdio, lists the tools (the SDK checks them against its own schema) and calls a read tool, a
// writing tool, a failing tool and an unknown one.
TEST(MCPCommand, TheOfficialSDKClientDrivesTheServer) {
    TemporaryHome home;
    Subprocess::Options options;
    options.executable = "node";
    options.arguments = {std::string(QUARRY_SOURCE_DIR) + "/tests/fakes/mcp-client/client.mjs",
                         selfExecutable()};
    options.environment =
        childEnvironment(home.programEnvironment({{"QUARRY_TEST_HELPER", "mcpServe"}}));
    options.inheritStandardError = true;
    Subprocess::RunOptions run;
    run.timeout = std::chrono::seconds(120);
    auto result = Subprocess::run(options, run);
    ASSERT_TRUE(result.succeeded()) << result.standardOutput;
    auto out = json::parse(result.standardOutput).as_object();
    EXPECT_EQ(out.at("server"), json::parse(R"({"name":"quarry","version":"0.1"})"));
    EXPECT_EQ(out.at("tools").as_array().size(), 24u);
    EXPECT_EQ(out.at("read").at("content").at(0).at("text"), "Monitors: none saved");
    EXPECT_EQ(out.at("read").at("structuredContent").at("ok"), true);
    const auto& write = out.at("write").as_object();
    EXPECT_FALSE(write.contains("isError"));
    EXPECT_EQ(write.at("structuredContent").at("phase"), "created");
    const auto& failure = out.at("failure").as_object();
    EXPECT_EQ(failure.at("isError"), true);
    EXPECT_EQ(failure.at("structuredContent").at("error").at("code"), "MONITOR_NOT_FOUND");
    EXPECT_EQ(out.at("unknown").at("code"), -32602);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
