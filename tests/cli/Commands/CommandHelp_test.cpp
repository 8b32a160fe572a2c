#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "QuarryCore/Post/TweetData.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "cli/CommandCatalog.h"
#include "cli/Help/CommandHelp.h"
#include "cli/Help/OptionHelp.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

Words wordsOf(std::string_view text) {
    Words out;
    std::istringstream split{std::string(text)};
    for (std::string word; split >> word;) out.push_back(word);
    return out;
}

// A support folder with something to lose: a monitor, its caught posts, a lead, a
// webhook and a mail server.
void seedSupportFolder(const TemporaryHome& home, const QuarryEnvironment& env) {
    for (const Words& words : {
             Words{"monitor", "create", "--name", "Designers", "--find", "hiring designers"},
             Words{"identity", "set", "@you"},
             Words{"webhook", "set", "https://example.org/hooks/leads"},
         }) {
        const auto run = runQuarryctl(env, words);
        ASSERT_EQ(run.status, 0) << commandLabel(words) << run.err;
    }
    const auto mail = runQuarryctl(env.with("QUARRY_SMTP_PASSWORD", "secret"),
                                   {"email", "smtp", "set", "--host", "127.0.0.1", "--port", "2525",
                                    "--from", "me@example.org", "--to", "me@example.org"});
    ASSERT_EQ(mail.status, 0) << mail.err;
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
    ASSERT_EQ(runQuarryctl(env, {"monitor", "star", "10"}).status, 0);
}

// The rows a person can ask about: the listed ones and those only described.
std::vector<const CommandEntry*> describedRows() {
    std::vector<const CommandEntry*> out;
    for (const auto& row : CommandCatalog::rows())
        if (!row.summary.empty()) out.push_back(&row);
    return out;
}

// Asking for a command's help, in every form, prints its usage and does nothing else: not the
// destructive commands (delete, forget, archive, run), not the MCP server, not a paid search.
TEST(CommandHelp, EveryCommandsHelpPrintsItsUsageAndChangesNothing) {
    TemporaryHome home;
    const auto env = home.programEnvironment({{"QUARRY_SMTP_PASSWORD", "secret"}});
    seedSupportFolder(home, env);
    const auto before = folderSnapshot(home.base());
    for (const auto* row : describedRows()) {
        const auto words = wordsOf(row->words);
        const auto expected = CommandHelp::commandHelp(*row);
        auto withArgument = words;
        withArgument.push_back(row->argument == CommandEntry::Argument::choice
                                   ? std::string(CommandEntry::wordsOf(row->choices).front())
                                   : "monitor-designers");
        Words asked = words;
        asked.insert(asked.begin() + 1, "-h");
        std::vector<Words> forms{asked, {"help"}};
        forms.back().insert(forms.back().end(), words.begin(), words.end());
        for (const auto* flag : {"--help", "-h"}) {
            forms.push_back(words);
            forms.back().push_back(flag);
            forms.push_back(withArgument);
            forms.back().push_back(flag);
        }
        // A row's forms run side by side: each is a whole start of the program, and the
        // snapshot after them shows whether any of them wrote.
        std::vector<std::future<CLIRun>> runs;
        for (const auto& form : forms)
            runs.push_back(
                std::async(std::launch::async, [&env, &form] { return runQuarryctl(env, form); }));
        for (std::size_t i = 0; i < forms.size(); ++i) {
            const auto run = runs[i].get();
            EXPECT_EQ(run.status, 0) << commandLabel(forms[i]);
            EXPECT_EQ(run.out, expected) << commandLabel(forms[i]);
            EXPECT_EQ(run.err, "") << commandLabel(forms[i]);
        }
        ASSERT_EQ(folderSnapshot(home.base()), before) << "changed by the help of " << row->words;
    }
}

// Each command's help is whole: a synopsis, a meaning for every option it shows, and an example
// that runs that very command.
TEST(CommandHelp, EveryCommandHasAnExampleAndEveryOptionAMeaning) {
    for (const auto* row : describedRows()) {
        SCOPED_TRACE(std::string(row->words));
        EXPECT_TRUE(row->example.find("quarryctl " + std::string(row->words)) != std::string::npos)
            << row->example;
        for (const auto name : CommandEntry::wordsOf(row->options))
            EXPECT_NE(OptionHelp::find(name), nullptr) << "--" << name << " has no meaning";
        const auto text = CommandHelp::commandHelp(*row);
        EXPECT_TRUE(text.starts_with("usage: quarryctl " + std::string(row->words))) << text;
        EXPECT_EQ(text.find("(no description)"), std::string::npos) << text;
    }
}

// The list names every listed command once, in groups, and says how to ask about one; a family
// lists its own commands.
TEST(CommandHelp, TheListAndTheFamiliesNameEveryCommand) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const auto list = CommandHelp::commandList();
    for (const auto& entry : CommandCatalog::entries())
        EXPECT_NE(list.find("\n  " + std::string(entry.words) + " "), std::string::npos)
            << entry.words;
    EXPECT_NE(list.find("quarryctl help <command>"), std::string::npos);
    for (const Words& words :
         {Words{}, Words{"help"}, Words{"--help"}, Words{"-h"}, Words{"--json", "help"}}) {
        const auto run = runQuarryctl(env, words);
        EXPECT_EQ(run.status, 0) << commandLabel(words);
        EXPECT_EQ(run.out, list) << commandLabel(words);
        EXPECT_EQ(run.err, "") << commandLabel(words);
    }
    for (const Words& words :
         {Words{"help", "monitor"}, Words{"monitor", "--help"}, Words{"help", "grok"},
          Words{"grok", "-h"}, Words{"help", "email"}}) {
        const auto run = runQuarryctl(env, words);
        EXPECT_EQ(run.status, 0) << commandLabel(words);
        EXPECT_EQ(run.out, CommandHelp::familyHelp(words[0] == "help" ? words[1] : words[0]))
            << commandLabel(words);
    }
    const auto family = CommandHelp::familyHelp("monitor");
    EXPECT_NE(family.find("\n  monitor delete "), std::string::npos) << family;
    EXPECT_EQ(family.find("\n  leads "), std::string::npos) << family;
    const auto all = runQuarryctl(env, {"help", "--all"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, CommandCatalog::usageText() + "\n");
    EXPECT_FALSE(fs::exists(home.root())) << "help opened the stores";
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
