/*
 * Runs the built quarryctl as a child process and compares its exit status and output with
 * expected text, covering the `mcp install` snippet and `dev export-contracts`. Each test makes
 * its own TemporaryHome, whose environment is passed to the child. Tests that need a chosen
 * working folder or program path go through devRun, while the table of install targets uses
 * runQuarryctl. The export test is one sequence over one folder tree, so its steps depend on the
 * files left by earlier ones and cannot be reordered.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <boost/json.hpp>

#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// The program `executable` run with `words` in `home`'s environment and the folder `cwd`.
CLIRun devRun(const TemporaryHome& home, const std::string& executable,
              const std::vector<std::string>& words,
              const std::optional<fs::path>& cwd = std::nullopt) {
    Subprocess::Options options;
    options.executable = executable;
    options.arguments = words;
    options.environment = childEnvironment(home.programEnvironment());
    options.workingDirectory = cwd;
    Subprocess::RunOptions run;
    // Bounds a child that hangs, so that it cannot stall the whole test run.
    run.timeout = std::chrono::seconds(120);
    auto result = Subprocess::run(options, run);
    // A child that ends without an exit code is reported as -1, which fails the comparisons with 0
    // and 1 below instead of reading an empty optional.
    return CLIRun{result.exit.exitCode.value_or(-1), result.standardOutput, result.standardError};
}

// `program` must already be a JSON string literal, quotes and escapes included, because it is
// pasted in unchanged. The title takes the first line and the whole snippet the second.
std::string devInstallText(const std::string& title, const std::string& program,
                           const std::string& hint) {
    return title + "\n  { \"mcpServers\": { \"quarryctl\": { \"command\": " + program +
           ", \"args\": [\"mcp\"] } } }\n\n" + hint +
           "\n\n"
           "Standing instructions for agent system prompts:\n"
           "When Quarry MCP is available:\n"
           "- Call mcp_hello once at session start.\n"
           "- Use structuredContent as authoritative; text content is summary only.\n"
           "- For product/how-to questions, call help with query or topic.\n"
           "- To fetch X data, call x_search.\n"
           "- If a tool returns isError, call error_explain(code) before guessing.\n"
           "- Do not run user-interactive commands such as grok login unless the user asks.\n"
           "\n"
           "Recovery ladder: isError \u2192 error_explain(code) \u2192 help(topic) \u2192 "
           "doctor (when readiness unknown).\n"
           "Product questions: help(query) \u2192 help(topic).\n";
}

TEST(DevCommands, MCPInstallNamesTheProgramByItsAbsolutePath) {
    TemporaryHome home;
    // Symbolic links are resolved here because the snippet is expected to name the real file;
    // canonical throws if the program does not exist.
    const std::string self = fs::canonical(QUARRYCTL_PATH).string();
    const std::string program = boost::json::serialize(boost::json::string(self));
    struct Row {
        std::vector<std::string> words;
        std::string title, hint;
    };
    const std::string generic = "Add this MCP server to your agent config:";
    const std::string genericHint =
        "Generic JSON snippet \u2014 adapt to your host's MCP config location.";
    // The rows show that a target matches in any letter case and in both forms, `--target x` and
    // `--target=x`, and that `--json` leaves the text as it is. Names are not trimmed: " codex"
    // gets the generic snippet, just like the unknown "vim", and both still exit with 0.
    const std::vector<Row> rows{
        {{}, generic, genericHint},
        {{"--target", "Codex", "--json"},
         "Codex MCP config:",
         "Paste into Codex \u2192 Settings \u2192 MCP Servers."},
        {{"--target=claude"},
         "Claude Code MCP config:",
         "Paste into claude_desktop_config.json \u2192 mcpServers."},
        {{"--target", "CURSOR"},
         "Cursor MCP config:",
         "Paste into .cursor/mcp.json \u2192 mcpServers."},
        {{"--target", "openclaw"},
         "OpenClaw MCP config:",
         "Paste into OpenClaw \u2192 Integrations \u2192 MCP."},
        {{"--target", "hermes"},
         "Hermes MCP config:",
         "Paste into Hermes \u2192 Tools \u2192 MCP Servers."},
        {{"--target", " codex"}, generic, genericHint},
        {{"--target", "vim"}, generic, genericHint},
    };
    for (const auto& row : rows) {
        std::vector<std::string> words{"mcp", "install"};
        words.insert(words.end(), row.words.begin(), row.words.end());
        const auto run = runQuarryctl(home.programEnvironment(), words);
        EXPECT_EQ(run.status, 0) << row.title;
        EXPECT_EQ(run.out, devInstallText(row.title, program, row.hint)) << row.title;
        EXPECT_EQ(run.err, "");
    }
}

// Started from a folder whose name needs escaping, the snippet is still one valid JSON document
// naming the program's path.
TEST(DevCommands, MCPInstallSnippetIsValidJSONForAnyPath) {
    TemporaryHome home;
    // A hard link keeps the odd name (a symbolic one would resolve to the build's own path); it
    // must sit on the build's file system.
    const fs::path base =
        fs::path(QUARRYCTL_PATH).parent_path() / ("odd-" + home.base().filename().string());
    // Quotes, a backslash and a tab all need escaping inside a JSON string; pasted in raw, the
    // first quote would end the value early.
    const fs::path folder = base / "a \"quoted\" \\ back\tslash";
    fs::create_directories(folder);
    const fs::path linked = folder / "quarryctl";
    std::error_code ec;
    fs::create_hard_link(QUARRYCTL_PATH, linked, ec);
    // Where no hard link can be made, a copy keeps the odd name as well. The copy overwrites `ec`,
    // so the assertion judges the last attempt made.
    if (ec) fs::copy_file(QUARRYCTL_PATH, linked, ec);
    ASSERT_FALSE(ec) << ec.message();

    const auto run = devRun(home, linked.string(), {"mcp", "install"}, folder);
    // Removal comes before the assertions because a failing ASSERT leaves the test at once and
    // would keep the folder. The error code form does not throw when removal fails.
    fs::remove_all(base, ec);
    ASSERT_EQ(run.status, 0) << run.err;
    // Skips the title line, then parses up to the next newline. A malformed snippet makes parse
    // throw, which fails the test.
    const auto second = run.out.substr(run.out.find('\n') + 1);
    const auto snippet = boost::json::parse(second.substr(0, second.find('\n')));
    const auto& server = snippet.at("mcpServers").at("quarryctl");
    // Parsing has undone the escapes, so the value is compared with the plain path.
    EXPECT_EQ(server.at("command").as_string(), (folder / "quarryctl").string());
    EXPECT_EQ(server.at("args"), boost::json::parse(R"(["mcp"])"));
    EXPECT_EQ(run.out.find("npx"), std::string::npos) << "no registry package is suggested";
    EXPECT_EQ(run.out.find("Or point at a local build directly:"), std::string::npos);
}

// The export writes the documents under the root it finds from the working folder; the check
// form compares them, and a folder without the root marker is an error.
TEST(DevCommands, ExportContractsWritesAndChecksTheGeneratedDocuments) {
    TemporaryHome home;
    const fs::path root = home.base() / "repo";
    fs::create_directories(root / "QuarryCore");
    // An empty marker file is enough for the root to be found. The unnamed stream closes at the
    // end of the statement, before any child starts.
    std::ofstream(root / "QuarryCore" / "CMakeLists.txt") << "";
    // The order matters: the drift and export messages both list the documents in this sequence.
    const std::string paths =
        "docs/generated/qry/mcp-tools.json, docs/generated/qry/error-codes.json, "
        "docs/generated/qry/doctor-result.schema.json, docs/generated/qry/mcp-hello.schema.json, "
        "docs/generated/qry/help-qry-spec.md";

    // Nothing has been exported yet, so missing documents count as drift and all five are named.
    const auto drifted = devRun(home, QUARRYCTL_PATH, {"dev", "export-contracts", "--check"}, root);
    EXPECT_EQ(drifted.status, 1);
    EXPECT_EQ(drifted.out, "");
    EXPECT_EQ(drifted.err,
              "error: CONTRACT_EXPORT_DRIFT: contract export drift in: " + paths +
                  "\nrun `quarryctl dev export-contracts` and commit what it writes\n");
    // A check must not write, not even the output folder.
    EXPECT_FALSE(fs::exists(root / "docs"));

    // "check" takes a value when a plain word follows: this is a write, not a check.
    const auto wrote =
        devRun(home, QUARRYCTL_PATH, {"dev", "export-contracts", "--check", "now"}, root);
    EXPECT_EQ(wrote.status, 0) << wrote.err;
    EXPECT_EQ(wrote.out, "exported: " + paths + "\n");
    EXPECT_TRUE(fs::is_regular_file(root / "docs/generated/qry/mcp-tools.json"));

    // Started one level below the root, so the search has to climb. Here `--check` is followed by
    // another option and stays a plain flag.
    const auto clean =
        devRun(home, QUARRYCTL_PATH, {"dev", "export-contracts", "--check", "--json"},
               root / "QuarryCore");
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.out, "contract export: OK\n");

    // One extra newline at the end is enough to count as drift, and only the changed document is
    // named.
    std::ofstream(root / "docs/generated/qry/error-codes.json", std::ios::app) << "\n";
    const auto one = devRun(home, QUARRYCTL_PATH, {"dev", "export-contracts", "--check"}, root);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.err, "error: CONTRACT_EXPORT_DRIFT: contract export drift in: "
                       "docs/generated/qry/error-codes.json\nrun `quarryctl dev export-contracts` "
                       "and commit what it writes\n");

    // A file where the output folder belongs.
    fs::remove_all(root / "docs/generated/qry");
    std::ofstream(root / "docs/generated/qry") << "x";
    const auto blocked = devRun(home, QUARRYCTL_PATH, {"dev", "export-contracts"}, root);
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.out, "");
    EXPECT_TRUE(blocked.err.starts_with("error: CONTRACT_EXPORT_FAILED: export-contracts failed: "))
        << blocked.err;

    // This folder is a sibling of "repo", so climbing from it never passes the marker.
    const fs::path lost = home.base() / "elsewhere";
    fs::create_directories(lost);
    const auto nowhere = devRun(home, QUARRYCTL_PATH, {"dev", "export-contracts"}, lost);
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.err, "error: CONTRACT_EXPORT_FAILED: export-contracts failed: Could not "
                           "locate repo root (QuarryCore/CMakeLists.txt)\nmake sure "
                           "docs/generated/qry under the repository root is writable\n");
}

// The committed documents are what the program generates now.
TEST(DevCommands, TheCommittedContractDocumentsHaveNoDrift) {
    TemporaryHome home;
    // Runs in the real source tree, which is why it uses the check form. A change to the generated
    // contracts fails here until the documents are exported again.
    const auto run = devRun(home, QUARRYCTL_PATH, {"dev", "export-contracts", "--check"},
                            fs::path(QUARRY_SOURCE_DIR));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "contract export: OK\n");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
