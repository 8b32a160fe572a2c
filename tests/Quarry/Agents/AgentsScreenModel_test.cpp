/*
 * Drives the model behind the agents screen the way a person would: choose an agent, press connect
 * or copy, then read back the texts and flags. The model is built with a connect function and a
 * pasteboard, so each test picks the connect outcome itself and reads what was copied from the
 * fake. Three kinds of state matter here: the connect outcome and the copied flag, which choosing
 * another agent clears, the manual disclosure, which survives that choice, and the whole view,
 * which appeared() resets.
 */
#include "Quarry/Agents/AgentsScreenModel.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Quarry/Platform/FakePasteboard.h"
#include "tests/Quarry/AppTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Kind = MCPConnector::Result::Kind;

// The snippet expected for every agent except Claude Code and Codex. It is compared character for
// character, so its spacing and line breaks count.
const std::string json = "{\n"
                         "  \"mcpServers\": {\n"
                         "    \"quarryctl\": { \"command\": \"quarryctl\", \"args\": [\"mcp\"] }\n"
                         "  }\n"
                         "}";

TEST(AgentsScreenModel, CopyPutsEachAgentsSnippetOnThePasteboard) {
    // The test keeps its own reference to the pasteboard so that it can read the last copied text
    // after the model has written it.
    auto pasteboard = std::make_shared<FakePasteboard>();
    AgentsScreenModel model([](AgentTool) { return MCPConnector::Result{}; }, pasteboard);
    for (const auto tool : allCases<AgentTool>()) {
        // fromUtf8 gets only a pointer here and reads up to a zero byte, so the agent's raw value
        // has to be null-terminated.
        model.selectTool(QString::fromUtf8(rawValue(tool).data()));
        model.copySnippet();
        const auto expected =
            tool == AgentTool::claudeCode ? "claude mcp add quarryctl -- quarryctl mcp"
            : tool == AgentTool::codex
                ? "[mcp_servers.quarryctl]\ncommand = \"quarryctl\"\nargs = [\"mcp\"]"
                : json;
        EXPECT_EQ(pasteboard->last, expected) << rawValue(tool);
        // Selecting the agent at the top of the loop cleared the flag, so this title comes from
        // the copy made in this pass and not from the one before.
        EXPECT_EQ(model.copyTitle(), "Copied \u2713");
    }
    // Choosing an agent clears the flag at once.
    model.selectTool("Cursor");
    EXPECT_EQ(model.copyTitle(), "Copy");
}

TEST(AgentsScreenModel, TheFirstViewAndEachConnectOutcomeShowTheirTexts) {
    // title and detail are compared only when connected is true, so the other cases leave them
    // empty.
    struct Case {
        MCPConnector::Result result;
        bool connected;
        std::string caption;
        bool warns;
        std::string title = {};
        std::string detail = {};
    };
    // Connected and updated both count as connected and differ only in their texts. Not installed
    // and failed warn, and failed puts the connector's detail in brackets: "permission denied"
    // gives "(permission denied)". Manual only shows the same caption as a first view, without a
    // warning.
    const std::vector<Case> cases = {
        {{Kind::connected, "~/.cursor/mcp.json"},
         true,
         "",
         false,
         "Cursor is connected",
         "Wrote ~/.cursor/mcp.json. Restart Cursor if it's open, then just ask it."},
        {{Kind::updated, "~/.cursor/mcp.json"},
         true,
         "",
         false,
         "Cursor's quarryctl server was updated",
         "Its command in ~/.cursor/mcp.json named a program that is gone; it now starts this "
         "Quarry's quarryctl. Restart Cursor if it's open, then just ask it."},
        {{Kind::notInstalled, ""},
         false,
         "The quarryctl command isn't ready yet \u2014 relaunch Quarry once, then press Connect "
         "again.",
         true},
        {{Kind::failed, "permission denied"},
         false,
         "Couldn't write the config (permission denied). Use \u201cset it up yourself\u201d "
         "below.",
         true},
        {{Kind::manualOnly, ""},
         false,
         "One click \u2014 Quarry writes the config file for you, on this computer. What your "
         "agent then reads through Quarry goes to that agent's own model.",
         false},
    };
    for (const auto& c : cases) {
        int calls = 0;
        AgentsScreenModel model(
            [&](AgentTool tool) {
                ++calls;
                // The name "Cursor" given to selectTool must reach the connector as the matching
                // enum value.
                EXPECT_EQ(tool, AgentTool::cursor);
                return c.result;
            },
            std::make_shared<FakePasteboard>());
        // Before any choice the model stands on Grok, with nothing to warn about.
        EXPECT_EQ(model.toolName(), "Grok");
        EXPECT_EQ(model.stepTitle(), "Connect Grok \u2014 one click");
        EXPECT_FALSE(model.captionWarns());
        model.setShowManual(true);
        model.selectTool("Cursor");
        model.connectTool();
        // Checked without waiting: one press runs the connector once, before connectTool returns.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(model.connected(), c.connected);
        EXPECT_EQ(model.caption().toStdString(), c.caption);
        EXPECT_EQ(model.captionWarns(), c.warns);
        if (c.connected) {
            EXPECT_EQ(model.connectedTitle().toStdString(), c.title);
            EXPECT_EQ(model.connectedDetail().toStdString(), c.detail);
        }
        // Another tab forgets the outcome; the manual disclosure stays open.
        model.selectTool("Codex");
        EXPECT_FALSE(model.connected());
        EXPECT_TRUE(model.showManual());
    }
}

TEST(AgentsScreenModel, ComingBackToTheTabStartsAsAFirstViewWithNoAgentConnected) {
    AgentsScreenModel model(
        [](AgentTool) {
            return MCPConnector::Result{MCPConnector::Result::Kind::connected, ""};
        },
        std::make_shared<FakePasteboard>());
    model.selectTool("Cursor");
    model.connectTool();
    model.setShowManual(true);
    model.toggleRaw();
    model.copySnippet();
    // Without this check the expectations after appeared() would also hold for a model that had
    // never connected.
    ASSERT_TRUE(model.connected());
    model.appeared();
    EXPECT_EQ(model.toolName(), "Grok");
    EXPECT_FALSE(model.connected());
    EXPECT_EQ(model.stepTitle(), "Connect Grok — one click");
    EXPECT_EQ(model.caption(),
              "One click — Quarry writes the config file for you, on this computer. What your "
              "agent then reads through Quarry goes to that agent's own model.");
    EXPECT_FALSE(model.showManual());
    EXPECT_FALSE(model.showRaw());
    EXPECT_FALSE(model.copied());
}

TEST(AgentsScreenModel, AgentsWithoutOneClickShowTheirInstructionAndNote) {
    AgentsScreenModel model([](AgentTool) { return MCPConnector::Result{}; },
                            std::make_shared<FakePasteboard>());
    model.selectTool("ChatGPT");
    EXPECT_FALSE(model.oneClick());
    EXPECT_EQ(model.stepTitle(), "Add a local MCP server in ChatGPT Desktop");
    EXPECT_EQ(model.note(), "ChatGPT Desktop only \u2014 the web app can't launch a local tool. "
                            "Enable developer mode / connectors first.");
    model.selectTool("Other");
    EXPECT_EQ(model.stepTitle(), "Add this MCP server to your agent");
    // Going back to a one-click agent must also drop the note that ChatGPT showed.
    model.selectTool("Claude Code");
    EXPECT_TRUE(model.oneClick());
    EXPECT_EQ(model.note(), "");
}

TEST(AgentsScreenModel, TheCopiedFlagReturnsAfterTheFirstPressesDelay) {
    // The third argument is the delay before the copied flag falls, set here so that the test need
    // not rely on the default.
    AgentsScreenModel model([](AgentTool) { return MCPConnector::Result{}; },
                            std::make_shared<FakePasteboard>(), 200);
    model.copySnippet();
    model.copySnippet();
    EXPECT_TRUE(model.copied());
    // Two presses in a row must not leave the flag stuck: it still has to fall by itself.
    ASSERT_TRUE(testing::waitUntil([&] { return !model.copied(); }));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
