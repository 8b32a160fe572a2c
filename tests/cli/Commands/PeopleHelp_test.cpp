#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Contracts/ToolCatalog.h"
#include "QuarryCore/Error/ErrorCatalog.h"
#include "QuarryCore/Help/HelpTopicRegistry.h"
#include "cli/CommandGrammar.h"
#include "cli/Help/PeopleHelp.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using Words = std::vector<std::string>;

// The words that speak to an AI agent rather than to a person: the MCP tools' names (those of
// two words, "monitor_create"; "doctor" and "help" are command words too) and the phrases the
// agent texts use.
std::vector<std::string> agentWords() {
    std::vector<std::string> out = {"Route the user",    "the user", "runDoctor",   "tool schema",
                                    "structuredContent", "payload",  "context(mode"};
    for (const auto& tool : ToolCatalog::milestone1Tools())
        if (tool.name.find('_') != std::string::npos) out.push_back(tool.name);
    return out;
}

// The first agent word in `text`, or empty.
std::string agentWordIn(std::string_view text) {
    for (const auto& word : agentWords()) {
        for (auto at = text.find(word); at != std::string_view::npos;
             at = text.find(word, at + 1)) {
            // A tool's name inside a longer word ("voice_bootstrap" in a topic id) is not it.
            const auto next = at + word.size();
            const bool longer =
                next < text.size() &&
                (std::isalnum(static_cast<unsigned char>(text[next])) || text[next] == '_');
            if (!longer) return word;
        }
    }
    return "";
}

// Every "quarryctl <words>" in `text` names a command of the table: its first two words are a
// row's ("monitor list"), or its first is ("doctor").
void expectCommandsExist(std::string_view text, const std::string& where) {
    const auto wordChar = [&](std::size_t i) {
        return i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) ||
                                   text[i] == '-' || text[i] == '_');
    };
    for (auto at = text.find("quarryctl "); at != std::string_view::npos;
         at = text.find("quarryctl ", at + 1)) {
        Words words;
        for (std::size_t i = at + std::string_view("quarryctl ").size(); words.size() < 2;) {
            std::size_t end = i;
            while (wordChar(end)) ++end;
            if (end == i || text[i] == '-') break;
            words.emplace_back(text.substr(i, end - i));
            if (end >= text.size() || text[end] != ' ') break;
            i = end + 1;
        }
        // A second word no row lists after the first is the sentence's ("doctor says").
        if (words.size() == 2) {
            const auto after = CommandGrammar::listedAfter(words[0]);
            if (std::find(after.begin(), after.end(), words[1]) == after.end()) words.pop_back();
        }
        const auto match = CommandGrammar::longestRow(words);
        EXPECT_TRUE(!words.empty() && match.row && match.used == words.size())
            << where << ": quarryctl " << text.substr(at + 10, 30);
    }
}

// Each catalogued error has a step for people, spoken to a person and naming real commands;
// `doctor explain` prints it, while its JSON keeps the agent's words.
TEST(PeopleHelp, EveryErrorCodeExplainsItselfToAPerson) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    for (const auto& spec : ErrorCatalog::milestone1Errors()) {
        SCOPED_TRACE(spec.code);
        const auto action = PeopleHelp::errorAction(spec.code);
        ASSERT_TRUE(action);
        EXPECT_EQ(agentWordIn(*action), "") << *action;
        expectCommandsExist(*action, spec.code);
        const auto run = runQuarryctl(env, {"doctor", "explain", spec.code});
        EXPECT_EQ(run.status, 0) << run.err;
        std::string expected = spec.code + ": " + spec.messageTemplate +
                               "\nwhat to do: " + std::string(*action) + "\n";
        if (spec.fixCommand) expected += "run: " + PeopleHelp::command(*spec.fixCommand) + "\n";
        if (spec.helpRef) expected += "more: " + PeopleHelp::helpCommand(*spec.helpRef) + "\n";
        EXPECT_EQ(run.out, expected);
        const auto json = runQuarryctl(env, {"doctor", "explain", spec.code, "--json"});
        EXPECT_EQ(boost::json::parse(json.out).at("agentAction").as_string(), spec.agentAction);
    }
    EXPECT_FALSE(PeopleHelp::errorAction("NOT_A_CODE"));
    EXPECT_EQ(PeopleHelp::command("quarryctl doctor --json"), "quarryctl doctor");
    EXPECT_EQ(PeopleHelp::command("quarryctl doctor --full --json"), "quarryctl doctor --full");
    EXPECT_EQ(PeopleHelp::command("quarryctl x --json-file a"), "quarryctl x --json-file a");
    EXPECT_EQ(PeopleHelp::helpCommand("topic://setup_grok"), "quarryctl help setup_grok");
}

// Each help topic has a text for people: `help <topic>` and `help get --topic` print it, the
// search lists its first line, and the JSON keeps the agent's markdown.
TEST(PeopleHelp, EveryHelpTopicReadsForAPerson) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    ASSERT_EQ(PeopleHelp::topics().size(), HelpTopicRegistry::topics().size());
    for (const auto& registered : HelpTopicRegistry::topics()) {
        SCOPED_TRACE(registered.id);
        const auto* topic = PeopleHelp::topic(registered.id);
        ASSERT_TRUE(topic);
        EXPECT_EQ(agentWordIn(topic->body), "") << topic->body;
        EXPECT_EQ(agentWordIn(topic->title), "");
        expectCommandsExist(topic->body, registered.id);
        const std::string shown = std::string(topic->title) + "\n\n" + topic->body + "\n";
        const auto asked = runQuarryctl(env, {"help", registered.id});
        EXPECT_EQ(asked.status, 0) << asked.err;
        EXPECT_EQ(asked.out, shown);
        const auto got = runQuarryctl(env, {"help", "get", "--topic", registered.id});
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out, shown);
        const auto json = runQuarryctl(env, {"help", "get", "--topic", registered.id, "--json"});
        EXPECT_NE(json.out.find("\"bodyMarkdown\""), std::string::npos) << json.out;
    }
    const auto list = runQuarryctl(env, {"help"});
    for (const auto& registered : HelpTopicRegistry::topics())
        EXPECT_NE(list.out.find(registered.id), std::string::npos) << registered.id;
    const auto search = runQuarryctl(env, {"help", "search", "grok"});
    EXPECT_NE(search.out.find(std::string(PeopleHelp::topic("setup_grok")->title)),
              std::string::npos)
        << search.out;
    EXPECT_EQ(agentWordIn(search.out), "") << search.out;
    // A word that is neither a command nor a topic stays a usage error.
    EXPECT_EQ(runQuarryctl(env, {"help", "setup_grk"}).status, 2);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
