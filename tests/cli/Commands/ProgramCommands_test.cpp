#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Version/ProjectVersion.h"
#include "QuarryEngine/Platform/ProgramBuild.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "cli/CommandCatalog.h"
#include "cli/Manual/VersionReport.h"
#include "cli/QuarryCLI.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Every file below `root`, as paths relative to it.
std::set<std::string> filesBelow(const fs::path& root) {
    std::set<std::string> out;
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(root, ec))
        out.insert(fs::relative(entry.path(), root).string());
    return out;
}

// A shell run on `script` (a file) with `arguments` in `environment`; its output and status.
struct ShellRun {
    int status = -1;
    std::string out;
    std::string err;
};
ShellRun shell(const QuarryEnvironment& environment, const std::string& program,
               const Words& arguments) {
    Subprocess::Options options;
    options.executable = program;
    options.arguments = arguments;
    options.environment = childEnvironment(environment);
    Subprocess::RunOptions run;
    run.timeout = std::chrono::seconds(60);
    auto result = Subprocess::run(options, run);
    return {result.exit.exitCode.value_or(-1), result.standardOutput, result.standardError};
}

std::optional<std::string> findProgram(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
        if (fs::exists(fs::path(dir) / name)) return (fs::path(dir) / name).string();
    return std::nullopt;
}

TEST(ProgramCommands, VersionNamesTheBuildTheSupportFolderAndTheJudgeBackend) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const std::string build(ProgramBuild::identifier());
    const std::string root = QuarryPaths::support(home.environment()).string();
    const std::string text = "quarryctl 0.1.0 (build " + build + ")\nsupport folder: " + root +
                             "\njudge backend: grok\n";
    expectCommandRows(env.with("QUARRY_JUDGE_ENDPOINT", ""),
                      {{{"--version"}, 0, text, ""}, {{"version"}, 0, text, ""}});
    struct Row {
        QuarryEnvironment::Variables environment;
        std::string judge;
    };
    for (const auto& row :
         std::vector<Row>{{{{"QUARRY_JUDGE_ENDPOINT", "http://127.0.0.1:9/"}}, "service"},
                          {{{"QUARRY_JUDGE_ENDPOINT", ""},
                            {"QUARRY_LLM_BASE_URL", "http://127.0.0.1:11434/v1/"}},
                           "openai (http://127.0.0.1:11434/v1)"}}) {
        SCOPED_TRACE(row.judge);
        const auto json =
            runQuarryctl(home.programEnvironment(row.environment), {"version", "--json"});
        EXPECT_EQ(json.status, 0);
        EXPECT_EQ(CoreJSON::decode<VersionReport>(json.out),
                  (VersionReport{"0.1.0", build, root, row.judge}));
    }
    // Asking which version this is leaves the support folder as it was: not even created.
    EXPECT_TRUE(filesBelow(home.root()).empty());
}

// The catalogue the scripts and the manual are written from knows every command of the usage
// text, so that no command is missing from completion.
TEST(ProgramCommands, TheCatalogueHoldsEveryCommandOfTheUsageText) {
    const auto commands = CommandCatalog::commands();
    std::istringstream usage(QuarryCLI::usageText());
    std::string line;
    std::getline(usage, line);
    while (std::getline(usage, line)) {
        if (line.size() < 3 || line[2] == ' ') continue; // a continued line
        // The command's words end where the description's column starts.
        std::istringstream words(line.substr(2, line.find("  ", 2) - 2));
        std::string first, second;
        words >> first >> second;
        SCOPED_TRACE(line);
        EXPECT_NE(std::find(commands.begin(), commands.end(), first), commands.end());
        // A literal second word ("monitor get", not "<id>" or "list|update|...") has its row.
        if (!second.empty() && std::isalpha(static_cast<unsigned char>(second[0])) &&
            second.find('|') == std::string::npos)
            EXPECT_NE(CommandCatalog::find(first + " " + second), nullptr);
    }
}

// Each row of the one command table is reachable: a listed command runs through its own row or
// the row of its first word, no two rows share their words, and every row with usage lines
// shows them in the usage text.
TEST(ProgramCommands, EveryRowOfTheCommandTableIsDispatchedAndShown) {
    using Stage = CommandHandler::Stage;
    std::set<std::string_view> seen;
    const auto& usage = QuarryCLI::usageText();
    for (const auto& row : CommandCatalog::rows()) {
        SCOPED_TRACE(std::string(row.words));
        EXPECT_TRUE(seen.insert(row.words).second) << "two rows of the same words";
        Words words;
        std::istringstream split{std::string(row.words)};
        for (std::string word; split >> word;) words.push_back(word);
        const auto* before = CommandCatalog::handlerRow(words, Stage::beforeStores);
        const auto* with = CommandCatalog::handlerRow(words, Stage::withStores);
        EXPECT_TRUE(before || with) << "nothing runs it";
        if (row.handler) EXPECT_EQ(before ? before : with, &row);
        if (row.usage) {
            const auto line = "\n  " + std::string(row.words);
            EXPECT_TRUE(usage.find(line + " ") != std::string::npos ||
                        usage.find(line + "|") != std::string::npos)
                << "its usage lines are missing";
        }
        if (row.hidden) EXPECT_EQ(CommandCatalog::find(row.words), nullptr);
    }
}

// What a completion offers for the words typed so far; the last word is the one being typed.
TEST(ProgramCommands, CompletionOffersCommandsOptionsAndTheStoresMonitorIds) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    ASSERT_EQ(runQuarryctl(env, {"monitor", "create", "--name", "Designers", "--find", "x"}).status,
              0);
    ASSERT_EQ(runQuarryctl(env, {"monitor", "create", "--name", "Dentists", "--find", "y"}).status,
              0);
    struct Row {
        Words typed;
        std::string candidates;
    };
    const std::vector<Row> rows = {
        {{"mon"}, "monitor\n"},
        {{"--v"}, "--version\n"},
        {{"monitor", "ru"}, "run\n"},
        {{"monitor", "run", ""}, "list\nmonitor-dentists\nmonitor-designers\n"},
        // A command of three words is offered a word at a time.
        {{"monitor", "au"}, "audit\n"},
        {{"monitor", "audit", ""}, "preview\n"},
        // Help completes what it answers: its own commands, every command and every topic, then
        // a command's words as the command itself would.
        {{"help", "se"}, "search\nself\nsetup_grok\n"},
        {{"help", "mo"}, "monitor\n"},
        {{"help", "monitor", "run", ""}, "list\nmonitor-dentists\nmonitor-designers\n"},
        {{"help", "monitor", "run", "--r"}, ""},
        {{"monitor", "run", "monitor-des"}, "monitor-designers\n"},
        {{"monitor", "run", "--r"}, "--resume\n"},
        // Only the first free word is a monitor's id.
        {{"monitor", "run", "monitor-designers", ""}, ""},
        {{"monitor", "feed", "--monitor-id", "monitor-de"},
         "monitor-dentists\nmonitor-designers\n"},
        // An option's value is the user's to type.
        {{"monitor", "feed", "--limit", ""}, ""},
        {{"completion", ""}, "bash\nzsh\nfish\n"},
        {{"nonsense", ""}, ""},
    };
    for (const auto& row : rows) {
        Words words{"__complete", std::to_string(row.typed.size()), "quarryctl"};
        words.insert(words.end(), row.typed.begin(), row.typed.end());
        const auto run = runQuarryctl(env, words);
        EXPECT_EQ(run.status, 0) << commandLabel(row.typed);
        EXPECT_EQ(run.out, row.candidates) << commandLabel(row.typed);
    }
    // Completing reads the store and writes nothing.
    const auto before = filesBelow(home.root());
    runQuarryctl(env, {"__complete", "3", "quarryctl", "monitor", "get", ""});
    EXPECT_EQ(filesBelow(home.root()), before);
    TemporaryHome fresh;
    EXPECT_EQ(runQuarryctl(fresh.programEnvironment(),
                           {"__complete", "3", "quarryctl", "monitor", "get", ""})
                  .out,
              "");
    EXPECT_TRUE(filesBelow(fresh.root()).empty());
}

// Each script loads in its own shell; bash completes "quarryctl mon" and a hostile monitor id
// (stored by an older build: a create now refuses an id with a slash) is offered as a quoted
// word, never run.
TEST(ProgramCommands, EachShellLoadsItsScriptAndNoMonitorIdIsEvaluated) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const fs::path bin = fs::path(QUARRYCTL_PATH).parent_path();
    const std::string path = bin.string() + ":" + env.searchPath().value_or("");
    const fs::path marker = home.base() / "ran";
    const std::string hostile = "x$(touch " + marker.string() + ")`touch " + marker.string() + "`";
    ASSERT_TRUE(LeadStore(home.root(), {}, [] {})
                    .saveMonitor(quarry::testing::makeMonitor(hostile, "Evil"))
                    .ok());
    for (const std::string shellName : {"bash", "zsh", "fish"}) {
        SCOPED_TRACE(shellName);
        const auto script = runQuarryctl(env, {"completion", shellName});
        ASSERT_EQ(script.status, 0);
        const fs::path file = home.base() / ("quarryctl." + shellName);
        std::ofstream(file) << script.out;
        const auto program = findProgram(shellName);
        if (!program) {
            ADD_FAILURE() << shellName << " is not installed (scripts/install-deps installs it)";
            continue;
        }
        const Words check =
            shellName == "fish" ? Words{"--no-execute", file.string()} : Words{"-n", file.string()};
        const auto loaded = shell(env, *program, check);
        EXPECT_EQ(loaded.status, 0) << loaded.err;
    }
    const auto bash = findProgram("bash");
    ASSERT_TRUE(bash);
    const std::string probe = "source " + (home.base() / "quarryctl.bash").string() +
                              "\ncomplete -p quarryctl\n"
                              "COMP_WORDS=(quarryctl mon); COMP_CWORD=1; _quarryctl; printf "
                              "'<%s>\\n' \"${COMPREPLY[@]}\"\n"
                              "COMP_WORDS=(quarryctl monitor get ''); COMP_CWORD=3; _quarryctl\n"
                              "printf '<%s>\\n' \"${COMPREPLY[@]}\"\n"
                              "compgen -W \"$(quarryctl __complete 1 quarryctl mon)\" -- mon\n";
    const auto run = shell(env.with("PATH", path), *bash, {"-c", probe});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string quoted;
    {
        const auto q = shell(env, *bash, {"-c", "printf '%q' \"$0\"", hostile});
        quoted = q.out;
    }
    EXPECT_EQ(run.out, "complete -o default -F _quarryctl quarryctl\n<monitor>\n<" + quoted +
                           ">\nmonitor\n");
    EXPECT_FALSE(fs::exists(marker)) << "a monitor id was run as a command";
}

TEST(ProgramCommands, TheManualPageDescribesEveryCatalogueCommand) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const auto page = runQuarryctl(env, {"__manual"});
    ASSERT_EQ(page.status, 0);
    // Dated, and versioned with the one project version.
    EXPECT_TRUE(page.out.starts_with(".TH QUARRYCTL 1 \"" + std::string(QUARRY_RELEASE_DATE) +
                                     "\" \"quarryctl " + std::string(QUARRY_PROJECT_VERSION) +
                                     "\""))
        << page.out.substr(0, 80);
    EXPECT_EQ(std::string_view(QUARRY_RELEASE_DATE).size(), 10u);
    // Every setting a user may export is described, and every file named is absolute.
    for (const char* variable : {"QUARRY_HOME", "QUARRY_SMTP_CA_FILE", "QUARRY_SMTP_PASSWORD",
                                 "QUARRY_X_API_KEY", "QUARRY_LLM_API_KEY", "QUARRY_UPDATE_FEED"})
        EXPECT_NE(page.out.find(".B " + std::string(variable) + "\n"), std::string::npos)
            << variable;
    const auto files = page.out.substr(page.out.find(".SH FILES"));
    for (std::size_t at = files.find("\n.I "); at != std::string::npos;
         at = files.find("\n.I ", at + 1))
        EXPECT_TRUE(files[at + 4] == '/' || files[at + 4] == '~') << files.substr(at, 60);
    for (const auto& entry : CommandCatalog::entries()) {
        std::string words;
        for (char c : entry.words) words += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.out.find(".B " + words + "\n"), std::string::npos) << entry.words;
    }
    // groff reads it without a warning.
    const fs::path file = home.base() / "quarryctl.1";
    std::ofstream(file) << page.out;
    if (const auto groff = findProgram("groff")) {
        const auto rendered = shell(env, *groff, {"-man", "-Tutf8", "-ww", "-z", file.string()});
        EXPECT_EQ(rendered.status, 0);
        EXPECT_EQ(rendered.err, "");
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
