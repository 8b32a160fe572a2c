/*
 * Runs the replay-monitor-setup command end to end and checks that its two lanes, CLI and MCP,
 * work on one monitor store. The CLI lane creates a monitor and lists it, the MCP lane then
 * creates another and lists both, and a fresh CLI read must see the same two. The tests follow
 * this through the JSON and text reports, the exit status and the store file itself. They cover a
 * named folder, a rerun on it, a folder inside the user's support folder, and no folder at all.
 */
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// These ids stand in report order, and tests address checks by index: checks[0] is
// temp_store_not_production and checks[10] is no_external_calls. A new id in the middle means
// renumbering the detail checks below.
const std::vector<std::string> setupCheckIds{"temp_store_not_production",
                                             "store_file_under_temp_root",
                                             "store_file_exists",
                                             "cli_create_persisted",
                                             "cli_read_back_created_monitor",
                                             "mcp_read_back_cli_monitor",
                                             "mcp_create_structured",
                                             "mcp_create_persisted",
                                             "mcp_read_back_created_monitor",
                                             "fresh_cli_reads_mcp_monitor",
                                             "no_external_calls"};

// Copies a JSON array of strings in its own order, so comparisons also cover the order of the ids.
// A value that is not an array, or an element that is not a string, throws and fails the test.
std::vector<std::string> stringsOf(const boost::json::value& list) {
    std::vector<std::string> out;
    for (const auto& v : list.as_array()) out.emplace_back(v.as_string());
    return out;
}

// Both lanes write one store under the given folder and read each other's monitor back; the
// user's own folders stay untouched and no outside program is started.
TEST(ReplayMonitorSetup, BothLanesShareTheStoreUnderTheGivenRoot) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const auto root = home.base() / "replay";
    const auto run =
        runQuarryctl(env, {"dev", "replay-monitor-setup", "--root", root.string(), "--json"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const auto result = boost::json::parse(run.out).as_object();

    EXPECT_EQ(result.at("schemaVersion"), 1);
    EXPECT_EQ(jtext(result.at("root")), root.string());
    // This path is only reported. The end of the test checks that no such folder came into being.
    EXPECT_EQ(jtext(result.at("productionSupportPath")),
              (home.home() / ".local" / "share" / "Quarry").string());
    EXPECT_EQ(result.at("usesTemporaryStore"), true);
    EXPECT_EQ(result.at("externalCallCount"), 0);
    EXPECT_EQ(result.at("externalCallsAttempted"), false);
    EXPECT_EQ(result.at("storeFileExists"), true);
    EXPECT_EQ(result.at("success"), true);

    const auto& checks = result.at("checks").as_array();
    ASSERT_EQ(checks.size(), setupCheckIds.size());
    for (std::size_t i = 0; i < checks.size(); ++i) {
        EXPECT_EQ(jtext(checks[i].at("id")), setupCheckIds[i]);
        EXPECT_EQ(checks[i].at("passed"), true) << setupCheckIds[i];
    }
    // The expected location is built from the root the test passed in, so a store placed elsewhere
    // fails here even if the report agrees with itself.
    const auto storeFile = (root / "Monitors" / "monitor-store.sqlite").string();
    EXPECT_EQ(jtext(checks[0].at("detail")), "root=" + root.string());
    EXPECT_EQ(jtext(checks[2].at("detail")), storeFile);
    // The CLI reads back before the MCP lane has created anything, so one id is expected here;
    // checks[8] and checks[9] come after that step and name both.
    EXPECT_EQ(jtext(checks[4].at("detail")), "replay-cli-monitor");
    EXPECT_EQ(jtext(checks[8].at("detail")), "replay-cli-monitor,replay-mcp-monitor");
    EXPECT_EQ(jtext(checks[9].at("detail")), "replay-cli-monitor,replay-mcp-monitor");
    EXPECT_EQ(jtext(checks[10].at("detail")), "externalCallCount=0");

    const auto& cli = result.at("cli").as_object();
    EXPECT_EQ(jtext(cli.at("createdMonitorId")), "replay-cli-monitor");
    EXPECT_EQ(cli.at("persisted"), true);
    EXPECT_EQ(cli.at("structuredDataAvailable"), true);
    EXPECT_EQ(cli.at("readBackMatches"), true);
    // The CLI list is taken before the MCP monitor exists and holds one id, while the MCP list
    // further down holds two. Swapping the lanes in the replay would break both expectations.
    EXPECT_EQ(stringsOf(cli.at("listedMonitorIds")),
              std::vector<std::string>{"replay-cli-monitor"});
    // The list text is the count followed by id=name pairs, joined with "; ".
    EXPECT_EQ(jtext(cli.at("listText")), "monitors: 1; replay-cli-monitor=Replay CLI monitor");
    const auto& mcp = result.at("mcp").as_object();
    EXPECT_EQ(jtext(mcp.at("createdMonitorId")), "replay-mcp-monitor");
    EXPECT_EQ(mcp.at("persisted"), true);
    EXPECT_EQ(mcp.at("structuredDataAvailable"), true);
    // The outer parentheses keep the comma inside the braces from being read as another macro
    // argument. The one-element list above has no such comma and needs none.
    EXPECT_EQ(stringsOf(mcp.at("listedMonitorIds")),
              (std::vector<std::string>{"replay-cli-monitor", "replay-mcp-monitor"}));
    EXPECT_NE(std::string(mcp.at("createText").as_string()).find("replay-mcp-monitor"),
              std::string::npos);

    // The monitors really are in the replay's store file, with what each lane sent.
    std::ifstream in(storeFile);
    // The file is read as raw bytes and not through SQLite, so the texts have to be in this very
    // file; content sitting only in a separate journal would not be found. The empty braces make
    // the end-of-stream iterator.
    const std::string stored((std::istreambuf_iterator<char>(in)), {});
    for (const char* text : {"people asking for better X lead monitoring",
                             "founders asking how to find buyers on X", "hiring", "jobs"})
        EXPECT_NE(stored.find(text), std::string::npos) << text;
    // Nothing reached the folders the user's own data lives in.
    EXPECT_FALSE(fs::exists(home.root() / "Monitors"));
    EXPECT_FALSE(fs::exists(home.home() / ".local" / "share" / "Quarry"));
}

// A second run on the same folder replaces the command-line monitor and patches the MCP one:
// the same two ids, the command-line verb "updated"; the text form shows every check.
TEST(ReplayMonitorSetup, ARerunOnTheSameRootUpdatesAndPrintsTheTextReport) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const auto root = home.base() / "replay";
    // The first run only fills the folder, so its status is all that is checked.
    ASSERT_EQ(runQuarryctl(env, {"dev", "replay-monitor-setup", "--root", root.string()}).status,
              0);
    const auto run = runQuarryctl(env, {"dev", "replay-monitor-setup", "--root", root.string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto lines = outputLines(run.out);
    // Four head lines (verdict, root, CLI, MCP) and eleven checks make 15 lines.
    ASSERT_EQ(lines.size(), 4 + setupCheckIds.size()) << run.out;
    EXPECT_EQ(lines[0], "monitor setup replay: OK");
    EXPECT_EQ(lines[1], "  root: " + root.string());
    EXPECT_EQ(lines[2].rfind("  CLI: ", 0), 0u);
    EXPECT_NE(lines[2].find("updated"), std::string::npos) << lines[2];
    // The CLI line lists two monitors here, against one on a fresh folder, because the MCP monitor
    // of the first run is already stored when the CLI lane lists.
    EXPECT_NE(lines[2].find("; monitors: 2; replay-cli-monitor=Replay CLI monitor; "
                            "replay-mcp-monitor=Replay MCP monitor"),
              std::string::npos)
        << lines[2];
    EXPECT_EQ(lines[3].rfind("  MCP: ", 0), 0u);
    EXPECT_NE(lines[3].find("replay-mcp-monitor"), std::string::npos) << lines[3];
    // Check lines start at index 4. Only the start of the line is compared, as the details differ
    // from check to check.
    for (std::size_t i = 0; i < setupCheckIds.size(); ++i)
        EXPECT_EQ(lines[4 + i].rfind("  ok " + setupCheckIds[i] + ": ", 0), 0u) << lines[4 + i];
    EXPECT_EQ(lines.back(), "  ok no_external_calls: externalCallCount=0");
}

// A folder inside the user's real support folder is still a temporary one here, so the replay
// runs, but its first check fails: the full report is printed and the status is 1.
TEST(ReplayMonitorSetup, ARootInsideTheProductionFolderFailsItsFirstCheck) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // This is the folder that the report calls productionSupportPath, with one more level below
    // it.
    const auto root = home.home() / ".local" / "share" / "Quarry" / "replay";
    const auto json =
        runQuarryctl(env, {"dev", "replay-monitor-setup", "--root", root.string(), "--json"});
    EXPECT_EQ(json.status, 1) << json.err;
    const auto result = boost::json::parse(json.out).as_object();
    EXPECT_EQ(result.at("success"), false);
    // Being accepted as a root and counting as a temporary store are separate verdicts: the run
    // goes ahead, yet this field is false and pulls success down with it.
    EXPECT_EQ(result.at("usesTemporaryStore"), false);
    const auto& checks = result.at("checks").as_array();
    ASSERT_EQ(checks.size(), setupCheckIds.size());
    EXPECT_EQ(checks[0].at("passed"), false);
    // Starts at 1 because the first check is the one expected to fail; the lanes themselves still
    // work in this folder.
    for (std::size_t i = 1; i < checks.size(); ++i)
        EXPECT_EQ(checks[i].at("passed"), true) << setupCheckIds[i];

    const auto text = runQuarryctl(env, {"dev", "replay-monitor-setup", "--root", root.string()});
    EXPECT_EQ(text.status, 1);
    const auto lines = outputLines(text.out);
    // Guards lines[4], the first check line after the four head lines.
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[0], "monitor setup replay: FAILED");
    EXPECT_EQ(lines[4], "  FAIL temp_store_not_production: root=" + root.string());
}

// Without --root each run makes its own fresh folder in the temporary directory, so each starts
// from an empty store; the temporary directory itself is an accepted root.
TEST(ReplayMonitorSetup, WithoutARootEachRunGetsAFreshTemporaryFolder) {
    TemporaryHome home;
    const auto temporary = home.base() / "tmpdir";
    fs::create_directories(temporary);
    const auto env = home.programEnvironment({{"TMPDIR", temporary.string()}});
    // The path is made literal before it joins the pattern: a backslash is put before each special
    // character, so "/tmp/a.b" becomes "/tmp/a\.b" and its dot matches only a dot. The rest
    // describes an upper-case version 4 UUID, whose third group starts with 4 and whose fourth
    // starts with 8, 9, A or B.
    const std::regex fresh(
        std::regex_replace(temporary.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        "/quarry-monitor-replay-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{"
        "12}");
    std::vector<std::string> roots;
    for (int i = 0; i < 2; ++i) {
        const auto run = runQuarryctl(env, {"dev", "replay-monitor-setup", "--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto result = boost::json::parse(run.out).as_object();
        roots.emplace_back(result.at("root").as_string());
        // regex_match must cover the whole string, so a folder nested deeper or a longer name
        // fails.
        EXPECT_TRUE(std::regex_match(roots.back(), fresh)) << roots.back();
        // The word "created" shows that the store was empty; a reused folder would give "updated",
        // as in the rerun test.
        EXPECT_NE(std::string(result.at("cli").at("createText").as_string()).find("created"),
                  std::string::npos);
    }
    // Both entries exist here, since a failed assertion in the loop leaves the test.
    EXPECT_NE(roots[0], roots[1]);

    // With the temporary directory itself as the root, the store goes straight into it and no
    // subfolder is made up.
    const auto itself =
        runQuarryctl(env, {"dev", "replay-monitor-setup", "--root", temporary.string(), "--json"});
    EXPECT_EQ(itself.status, 0) << itself.err;
    EXPECT_TRUE(fs::exists(temporary / "Monitors" / "monitor-store.sqlite"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
