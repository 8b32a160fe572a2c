#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "QuarryCore/Post/TweetData.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "cli/CommandGrammar.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

std::map<std::string, std::string> snapshot(const fs::path& base) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
        const auto name = fs::relative(entry.path(), base).string();
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            out[name] = std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            out[name] = "(folder)";
        }
    }
    return out;
}

// Two leads and the monitor that found them: what a slip in a bulk command would lose.
void seedLeads(const TemporaryHome& home, const QuarryEnvironment& env) {
    ASSERT_EQ(runQuarryctl(env, {"monitor", "create", "--name", "Designers", "--find", "designers"})
                  .status,
              0);
    {
        LeadStore store(home.root(), LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier([] {}));
        for (const std::string id : {"10", "11"}) {
            const auto post = TweetData::make({.postId = id,
                                               .url = "https://x.com/ann/status/" + id,
                                               .handle = "ann",
                                               .text = "need a designer"});
            ASSERT_TRUE(store
                            .upsertCaughtPost("monitor-designers", post, {}, MatchStrength::strong,
                                              std::nullopt, std::nullopt,
                                              Timestamp::fromSeconds(1'700'000'000))
                            .persisted());
        }
    }
    for (const std::string id : {"10", "11"})
        ASSERT_EQ(runQuarryctl(env, {"monitor", "star", id}).status, 0);
}

std::string usageError(const std::string& message, const std::string& fix) {
    return "error: CLI_USAGE_ERROR: " + message + "\n" + fix + "\n";
}
std::string optionError(const std::string& option, const std::string& command,
                        const std::string& guess = "") {
    return usageError("unknown option --" + option + " for " + command +
                          (guess.empty() ? "" : " (did you mean --" + guess + "?)"),
                      "run `quarryctl help " + command + "` for its options");
}
std::string commandError(const std::string& words, const std::string& guess,
                         const std::string& fix) {
    return usageError(
        "unknown command: " + words + (guess.empty() ? "" : " (did you mean " + guess + "?)"), fix);
}
const std::string listFix = "run `quarryctl help` for the list of commands";
std::string familyFix(const std::string& first) {
    return "run `quarryctl help " + first + "` for its commands";
}

// A slip is refused before anything runs: exit 2, the slip named with the nearest word there
// is, and not one byte of the support folder changed (a bulk archive with a misspelt filter
// used to archive every lead).
TEST(CommandGrammar, SlipsAreUsageErrorsThatChangeNothing) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeads(home, env);
    const auto before = snapshot(home.base());
    const std::vector<std::pair<Words, std::string>> cases{
        {{"leads", "archive", "--filter-querry", "designer"},
         optionError("filter-querry", "leads archive", "filter-query")},
        {{"leads", "tag", "--filter-stat", "active", "--set", "x"},
         optionError("filter-stat", "leads tag", "filter-state")},
        {{"leads", "inbox", "--limt", "5"}, optionError("limt", "leads inbox", "limit")},
        {{"monitor", "list", "--bogus"}, optionError("bogus", "monitor list")},
        {{"monitor", "delete", "monitor-designers", "--jsno"},
         optionError("jsno", "monitor delete", "json")},
        {{"monitor", "create", "--name", "x", "--find", "y", "--schedul=daily"},
         optionError("schedul", "monitor create", "schedule")},
        {{"email", "smtp", "forget", "--hots", "x"}, optionError("hots", "email smtp", "host")},
        {{"monitor", "fix", "safe", "monitor-designers", "--aply"},
         optionError("aply", "monitor fix safe", "apply")},
        {{"monitr"}, commandError("monitr", "monitor", listFix)},
        {{"frobnicate", "--json2"}, commandError("frobnicate", "", listFix)},
        {{""}, commandError("", "", listFix)},
        {{"monitor", "delet", "monitor-designers"},
         commandError("monitor delet", "monitor delete", familyFix("monitor"))},
        {{"monitor", "frobnicate"}, commandError("monitor frobnicate", "", familyFix("monitor"))},
        {{"monitor", "audit", "monitor-x"},
         commandError("monitor audit", "monitor audit preview", familyFix("monitor"))},
        {{"leads", "Inbox"}, commandError("leads Inbox", "leads inbox", familyFix("leads"))},
        {{"leads", "pipeline"},
         commandError("leads pipeline", "leads pipeline audit", familyFix("leads"))},
        {{"contact", "History", "dana"},
         commandError("contact History", "contact history", familyFix("contact"))},
        {{"voice", "learn"}, commandError("voice learn", "", familyFix("voice"))},
        {{"reply", "Draft", "1789"},
         commandError("reply Draft", "reply draft", familyFix("reply"))},
        {{"identity", "Set", "alice"},
         commandError("identity Set", "identity set", familyFix("identity"))},
        {{"grok", "nope"}, commandError("grok nope", "", familyFix("grok"))},
        {{"grok", "aks", "hi"}, commandError("grok aks", "grok ask", familyFix("grok"))},
        {{"help", "topics"}, commandError("topics", "", listFix)},
    };
    for (const auto& [words, err] : cases) {
        const auto run = runQuarryctl(env, words);
        EXPECT_EQ(run.status, 2) << commandLabel(words);
        EXPECT_EQ(run.out, "") << commandLabel(words);
        EXPECT_EQ(run.err, err) << commandLabel(words);
    }
    // A family's first word alone names what may follow it.
    for (const std::string first : {"run", "grok", "credentials", "judge", "dev", "backend"}) {
        const auto run = runQuarryctl(env, {first});
        EXPECT_EQ(run.status, 2) << first;
        EXPECT_EQ(run.err, usageError("`" + first + "` needs one of its commands after it",
                                      familyFix(first)));
    }
    // With "--json" the slip is the catalogued envelope on standard output.
    expectJSONFailure(env, {"leads", "inbox", "--limt", "5", "--json"}, 2, "CLI_USAGE_ERROR",
                      "unknown option --limt for leads inbox (did you mean --limit?)");
    expectJSONFailure(env, {"--json", "monitr", "list"}, 2, "CLI_USAGE_ERROR",
                      "unknown command: monitr (did you mean monitor?)");
    EXPECT_EQ(snapshot(home.base()), before);
    const auto inbox = runQuarryctl(env, {"leads", "inbox", "--state", "active", "--json"});
    EXPECT_EQ(inbox.status, 0);
    for (const std::string id : {"10", "11"})
        EXPECT_NE(inbox.out.find("\"id\": \"" + id + "\""), std::string::npos) << inbox.out;
}

// The options every command takes may come before its words; the answer is the same.
TEST(CommandGrammar, GlobalOptionsMayStandBeforeTheCommand) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeads(home, env);
    for (const auto& [before, after] : std::vector<std::pair<Words, Words>>{
             {{"--json", "monitor", "list"}, {"monitor", "list", "--json"}},
             {{"--json", "--quiet", "leads", "inbox"}, {"leads", "inbox", "--json"}},
             {{"--verbose", "monitor", "get", "monitor-designers"},
              {"monitor", "get", "monitor-designers"}},
         }) {
        const auto early = runQuarryctl(env, before);
        const auto late = runQuarryctl(env, after);
        EXPECT_EQ(early.status, 0) << commandLabel(before) << early.err;
        EXPECT_EQ(early.out, late.out) << commandLabel(before);
    }
    // A camel-case spelling of an option a command reads is that option.
    EXPECT_EQ(runQuarryctl(env, {"leads", "inbox", "--sourceMonitor", "monitor-designers"}).status,
              0);
}

TEST(CommandGrammar, TheNearestWordIsOnlyOfferedForASlip) {
    using CommandGrammar::nearest;
    const std::vector<std::string_view> options{"limit", "json", "query", "state", "filter-query"};
    EXPECT_EQ(nearest("limt", options), "limit");
    EXPECT_EQ(nearest("lim", options), "limit");
    EXPECT_EQ(nearest("jsno", options), "json");
    EXPECT_EQ(nearest("filter-querry", options), "filter-query");
    EXPECT_EQ(nearest("bogus", options), "");
    EXPECT_EQ(nearest("x", options), "");
    EXPECT_EQ(nearest("limit", {}), "");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
