#include "cli/MCP/MCPCommand.h"

#include <gtest/gtest.h>

#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

QY_TEST_HELPER(mcpServe) {
    return quarry::runMCPCommand();
}

namespace quarry::testing {
namespace {

// The real command in a child process: each request is answered before the next is sent, and
// the end of input ends the server with status 0.
TEST(MCPCommand, AnswersEachRequestAsItComesAndExitsZeroAtTheEndOfInput) {
    TemporaryHome home;
    auto options = helper("mcpServe");
    options.pipeStandardInput = true;
    auto spawned = Subprocess::spawn(options);
    ASSERT_TRUE(std::holds_alternative<Subprocess>(spawned));
    auto& child = std::get<Subprocess>(spawned);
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

} // namespace
} // namespace quarry::testing
