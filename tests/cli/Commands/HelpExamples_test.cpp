#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "QuarryCore/Post/TweetData.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "cli/CommandCatalog.h"
#include "cli/Help/CommandHelp.h"
#include "cli/Help/OptionHelp.h"
#include "cli/Manual/ManualPage.h"
#include "tests/cli/CLIProcess.h"
#include "tests/fakes/fake-smtp/FakeSmtpServer.h"
#include "tests/support/FakeChatCompletions.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/FakeXAPI.h"
#include "tests/support/FreshPosts.h"
#include "tests/support/RecordingHttpService.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// The posts the examples name, caught by the monitor the examples name.
constexpr std::string_view firstPost = "1869000000000000001";
constexpr std::string_view secondPost = "1869000000000000002";
const std::string xToken = "example-bearer-token";

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The services outside this machine that the examples reach, each a loopback stand-in, and the
// variables that point quarryctl at them.
struct Services {
    FakeJudgeService judge;
    FakeXAPI xapi;
    FakeChatCompletions chat;
    FakeSmtpServer smtp;
    // The judge service's statistics, which the judging fake does not serve.
    RecordingHttpService stats;
    std::string fit = freshPostId(600);

    explicit Services(const fs::path& folder) : smtp({}, folder / "smtp") {
        judge.useModel("looking for");
        xapi.acceptOnly(xToken);
        stats.setDefault("/judge/stats", {200, R"({"judged":3,"kept":1})"});
    }

    // What the Grok CLI's agent answers a command's prompts with: a search's answer unless the
    // command asks for something else.
    std::string answerFor(std::string_view words) const {
        if (words == "monitor operators") return R"({"operators":"\"product designer\" lang:en"})";
        if (words == "voice bootstrap")
            return R"({"voice":"Short and warm.","offer":"Design sprints","styleAnchors":["Happy to help."]})";
        if (words == "reply draft")
            return R"({"move":"reply","recommendedMove":"reply","moveReason":"They asked","angle":"soft_mention","text":"Happy to help, sent you a DM"})";
        return R"({"posts":[{"handle":"@alice","accountId":"111","text":"looking for a product designer","url":"https://x.com/alice/status/)" +
               fit + R"("}],"sampled":1})";
    }

    QuarryEnvironment::Variables variables(std::string_view words = {}) const {
        const auto answer = answerFor(words);
        return {{"ACP_PEER_ANSWERS", boost::json::serialize(boost::json::array{answer.c_str()})},
                {"ACP_PEER_SCENARIO", "turn"},
                {"QUARRY_JUDGE_ENDPOINT",
                 words == "judge stats" ? stats.url("/judge") : judge.baseURL() + "/"},
                {"QUARRY_REPLY_ENDPOINT", ""},
                {"QUARRY_X_API_BASE_URL", xapi.baseURL()},
                {"QUARRY_LLM_BASE_URL", chat.baseURL()},
                {"QUARRY_SMTP_CA_FILE", smtp.authorityFile().string()},
                {"QUARRY_SMTP_PASSWORD", "s3cret-mail-pass"}};
    }
};

// One home that runs examples: quarryctl on its PATH, the fake Grok CLI installed in it, and a
// work folder holding the files the examples read.
struct ExampleHome {
    TemporaryHome home;
    FakeGrok fake{home.base() / "fake"};

    fs::path work() const { return home.base() / "work"; }

    QuarryEnvironment environment(const Services& services, std::string_view words = {}) const {
        auto variables = services.variables(words);
        const auto path = home.programEnvironment().value("PATH").value_or("/usr/bin:/bin");
        variables["PATH"] = (home.base() / "bin").string() + ":" + path;
        return programEnvironment(home, fake, variables);
    }

    // The example's words read by a shell, as a person would paste them, in the work folder.
    CLIRun run(const QuarryEnvironment& environment, const std::string& line,
               const std::optional<fs::path>& folder = std::nullopt) const {
        Subprocess::Options shell;
        shell.executable = "/bin/sh";
        shell.arguments = {"-c", line};
        shell.environment = childEnvironment(environment);
        shell.workingDirectory = folder.value_or(work());
        Subprocess::RunOptions wait;
        wait.timeout = std::chrono::seconds(120);
        auto result = Subprocess::run(shell, wait);
        return {result.exit.exitCode.value_or(-1), std::move(result.standardOutput),
                std::move(result.standardError)};
    }
};

// The files the examples name, and a monitor, caught posts, a lead, a contact, a run with its
// audit and a mail server, as a person's support folder would have after a week. The id of the
// contact logged.
std::string seed(const ExampleHome& target, const Services& services) {
    const auto& home = target.home;
    fs::create_directories(home.base() / "bin");
    fs::create_symlink(QUARRYCTL_PATH, home.base() / "bin" / "quarryctl");
    FakeGrok::install(home.home() / ".local" / "bin");
    fs::create_directories(home.home() / ".local/share/bash-completion/completions");
    fs::create_directories(target.work());
    std::ofstream(target.work() / "token.txt") << xToken << "\n";
    std::ofstream(target.work() / "monitors.json")
        << R"({"dryRun":false,"monitors":[{"name":"Writers","find":"hiring writers","filters":{"tweetType":"original","excludeWords":[]},"schedule":{"kind":"manual","timezoneIdentifier":"UTC"},"notify":true}]})";
    std::ofstream(target.work() / "audit.csv") << "post_id,handle\n"
                                               << services.fit << ",alice\n424242,carol\n";
    const auto env = target.environment(services);
    const auto step = [&](const std::string& line) {
        const auto run = target.run(env, line);
        EXPECT_EQ(run.status, 0) << line << "\n" << run.out << run.err;
        return run;
    };
    step("quarryctl monitor create --name Designers --find \"looking for a product designer\"");
    step("quarryctl identity set @you");
    const auto voice = target.run(target.environment(services, "voice bootstrap"),
                                  "quarryctl voice bootstrap @you");
    EXPECT_EQ(voice.status, 0) << voice.out << voice.err;
    step("quarryctl run start leads --depth quick --wait");
    step("quarryctl monitor run monitor-designers");
    {
        LeadStore store(home.root(), LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier([] {}));
        for (const auto id : {firstPost, secondPost}) {
            const auto post =
                TweetData::make({.postId = std::string(id),
                                 .url = "https://x.com/someone/status/" + std::string(id),
                                 .handle = "someone",
                                 .text = "looking for a product designer for our agency"});
            EXPECT_TRUE(store
                            .upsertCaughtPost("monitor-designers", post, {}, MatchStrength::strong,
                                              std::nullopt, std::nullopt,
                                              Timestamp::fromSeconds(1'734'000'000))
                            .persisted());
        }
    }
    step("quarryctl monitor star " + std::string(firstPost));
    step("quarryctl reply commit " + std::string(firstPost) +
         " --text \"Happy to help\" --no-open");
    step("quarryctl email smtp set --host 127.0.0.1 --port " +
         std::to_string(services.smtp.port()) +
         " --username mailer --from me@example.org --to me@example.org");
    step("quarryctl store export --output leads-backup.json");
    const auto history = step("quarryctl contact history @someone --json");
    const auto contacts = boost::json::parse(history.out).at("contacts").as_array();
    EXPECT_EQ(contacts.size(), 1u) << history.out;
    return contacts.empty() ? "" : std::string(contacts.front().at("id").as_string());
}

// The seeded home's folders copied into `copy`, so that an example changes only its own.
void copyHome(const ExampleHome& from, const ExampleHome& copy) {
    for (const auto* name : {"bin", "home", "root", "work"})
        fs::copy(from.home.base() / name, copy.home.base() / name,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                     fs::copy_options::overwrite_existing);
}

// Every example every command's help prints runs as printed, by a shell, in a copy of one
// support folder seeded with what the examples name (the contact's id, made when it is logged,
// put in), and succeeds.
TEST(HelpExamples, EveryExampleRunsAsPrintedAndSucceeds) {
    ExampleHome seeded;
    Services services(seeded.home.base());
    const auto contactId = seed(seeded, services);
    ASSERT_FALSE(contactId.empty());
    ASSERT_FALSE(::testing::Test::HasFailure()) << "the seed failed";

    struct Example {
        std::string words, line;
    };
    std::vector<Example> examples;
    // A refresh job lives in the program that started it: these two reach one only within an
    // MCP session (the command line's own `run start --wait` and `run result` are run here).
    const std::vector<std::string_view> needALiveJob = {"run get", "run cancel"};
    for (const auto& row : CommandCatalog::rows()) {
        if (row.example.empty()) continue;
        if (std::find(needALiveJob.begin(), needALiveJob.end(), row.words) != needALiveJob.end())
            continue;
        std::string line(row.example);
        replaceAll(line, "contact-1", contactId);
        // The placeholder of the token the X API stand-in takes.
        replaceAll(line, "QUARRY_X_API_KEY=...", "QUARRY_X_API_KEY=" + xToken);
        examples.push_back({std::string(row.words), line});
    }
    // Each in a home of its own, side by side, a few at a time.
    constexpr std::size_t together = 6;
    for (std::size_t start = 0; start < examples.size(); start += together) {
        std::vector<std::unique_ptr<ExampleHome>> homes;
        std::vector<std::future<CLIRun>> runs;
        for (std::size_t i = start; i < std::min(examples.size(), start + together); ++i) {
            homes.push_back(std::make_unique<ExampleHome>());
            copyHome(seeded, *homes.back());
            const auto& home = *homes.back();
            const auto& example = examples[i];
            // The contract check reads the repository it is run in.
            const std::optional<fs::path> folder =
                example.words == "dev export-contracts"
                    ? std::optional<fs::path>(fs::path(QUARRY_SOURCE_DIR))
                    : std::nullopt;
            runs.push_back(std::async(std::launch::async, [&home, &services, &example, folder] {
                return home.run(home.environment(services, example.words), example.line, folder);
            }));
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const auto& example = examples[start + i];
            const auto run = runs[i].get();
            EXPECT_EQ(run.status, 0) << example.line << "\n" << run.out << run.err;
        }
    }
}

// The words of every row a person can run, but for the program's own plumbing ("__complete")
// and the families that only hand their words on ("monitor").
std::vector<std::string> runnableCommands() {
    std::vector<std::string> out;
    for (const auto& row : CommandCatalog::rows()) {
        if (row.words.starts_with("_") || row.words.starts_with("-")) continue;
        if (row.summary.empty() && row.words.find(' ') == std::string_view::npos) continue;
        out.emplace_back(row.words);
    }
    return out;
}

// Every command the catalogue runs, the ones a command's own handler hands on included
// ("monitor run list", "monitor audit preview"), is in the command list, in its family's help
// and in the manual page, with a help of its own.
TEST(HelpExamples, EveryCommandIsInTheListItsFamilyAndTheManual) {
    const auto list = CommandHelp::commandList();
    const auto manual = ManualPage::roff();
    const auto commands = runnableCommands();
    for (const auto& words : commands) {
        SCOPED_TRACE(words);
        EXPECT_NE(list.find("\n  " + words + " "), std::string::npos);
        const auto family = CommandHelp::familyHelp(words.substr(0, words.find(' ')));
        EXPECT_NE(family.find("\n  " + words + " "), std::string::npos) << family;
        std::string roffWords;
        for (char c : words) roffWords += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(".B " + roffWords + "\n"), std::string::npos);
    }
    for (const auto* words :
         {"monitor run list", "monitor audit preview", "monitor fix safe", "leads pipeline audit"})
        EXPECT_NE(std::find(commands.begin(), commands.end(), words), commands.end()) << words;
}

// An option whose meaning sends a person to the synopsis ("--mode", "--sort", "--action") has
// its words there, in every command that reads it.
TEST(HelpExamples, AnOptionThatPointsAtTheSynopsisHasItsWordsThere) {
    std::size_t pointed = 0;
    for (const auto& row : CommandCatalog::rows())
        for (const auto name : CommandEntry::wordsOf(row.options)) {
            const auto* help = OptionHelp::find(name);
            if (!help || help->meaning.find("see the synopsis") == std::string_view::npos) continue;
            ++pointed;
            const std::string option = "--" + std::string(name) + " ";
            const auto at = row.synopsis.find(option);
            ASSERT_NE(at, std::string_view::npos) << row.words << " does not show " << option;
            const auto value = row.synopsis.substr(at + option.size());
            const auto words = value.substr(0, value.find_first_of(" ]"));
            EXPECT_NE(words.find('|'), std::string_view::npos)
                << row.words << ": " << option << "is followed by " << words;
        }
    EXPECT_GE(pointed, 8u) << "the options that point at the synopsis were not found";
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
