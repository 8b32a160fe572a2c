/*
 * Drives the command-line program's replay-agent-flow command as a child process and judges it by
 * exit status, JSON report and text report. The first two tests compare the report with the tables
 * below, which hold the expected checks and domains in report order. The first one also opens the
 * store that the run left behind, then runs again on the same folder so that patching existing
 * monitors is covered too. The others cover a store that cannot be written and a run with no
 * folder named.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuarryEngine/Store/LeadStore.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// The order is part of the expectation. Tests pick checks by position, so checks[3] is
// domains_created, checks[6] is pipeline_not_blocking and checks[7] is call_budget. Inserting an
// id shifts those numbers and the line count of the text report.
const std::vector<std::string> agentFlowCheckIds{
    "hello_envelope",        "quickstart_envelope",   "self_envelope",         "domains_created",
    "all_host_text_has_ids", "all_envelopes_present", "pipeline_not_blocking", "call_budget"};

// One domain the report must list: its id, the template behind it and the id of the monitor made
// from that template.
struct AgentFlowDomainRow {
    std::string id;
    std::string templateId;
    std::string monitorId;
};
// Rows stand in report order. The same order gives the joined id list in checks[4], and the five
// rows account for the "5" in checks[3] and for where the check lines start in the text report.
const std::vector<AgentFlowDomainRow> agentFlowDomains{
    {"pain", "pain-finder", "replay-pain"},
    {"recommendation", "recommendation-requests", "replay-rec"},
    {"competitor", "competitor-frustration", "replay-comp"},
    {"research", "category-watch", "replay-research"},
    {"quiet", "account-watch", "replay-quiet"}};

// The agent's calls pass on a fresh folder: five template monitors made, read back and audited,
// every envelope well-formed; the Grok CLI on the path is never started and the user's monitor
// store is not written. The text form carries the same fingerprints as the JSON form.
TEST(ReplayAgentFlow, TheAgentsCallsPassOnAFreshRoot) {
    TemporaryHome home;
    // The fake's folder lies under home, so home is declared first and therefore destroyed last.
    FakeGrok fake(home.base() / "fake");
    FakeGrok::install(home.home() / ".local" / "bin");
    const auto env = programEnvironment(home, fake);
    const auto root = home.base() / "flow";
    const auto run =
        runQuarryctl(env, {"dev", "replay-agent-flow", "--root", root.string(), "--json"});
    // Stops the test on failure, because parsing output that is not JSON would throw; the message
    // shows both streams instead.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto result = boost::json::parse(run.out).as_object();
    EXPECT_EQ(result.at("schemaVersion"), 1);
    EXPECT_EQ(jtext(result.at("root")), root.string());
    EXPECT_EQ(result.at("callCount"), 19);
    EXPECT_EQ(result.at("success"), true);

    const auto& checks = result.at("checks").as_array();
    ASSERT_EQ(checks.size(), agentFlowCheckIds.size());
    for (std::size_t i = 0; i < checks.size(); ++i) {
        EXPECT_EQ(jtext(checks[i].at("id")), agentFlowCheckIds[i]);
        EXPECT_EQ(checks[i].at("passed"), true) << agentFlowCheckIds[i];
    }
    EXPECT_EQ(jtext(checks[3].at("detail")), "5");
    EXPECT_EQ(jtext(checks[4].at("detail")),
              "replay-pain,replay-rec,replay-comp,replay-research,replay-quiet");
    EXPECT_EQ(jtext(checks[6].at("detail")), "blocking=0");
    EXPECT_EQ(jtext(checks[7].at("detail")), "callCount=19");

    const auto& domains = result.at("domains").as_array();
    ASSERT_EQ(domains.size(), agentFlowDomains.size());
    // Kept in domain order for the second run, whose text lines must show the same fingerprint for
    // the same domain.
    std::vector<std::string> fingerprints;
    for (std::size_t i = 0; i < domains.size(); ++i) {
        const auto& d = domains[i].as_object();
        EXPECT_EQ(jtext(d.at("id")), agentFlowDomains[i].id);
        EXPECT_EQ(jtext(d.at("templateId")), agentFlowDomains[i].templateId);
        EXPECT_EQ(jtext(d.at("monitorId")), agentFlowDomains[i].monitorId);
        EXPECT_EQ(d.at("envelopePresent"), true);
        EXPECT_EQ(d.at("hostTextContainsId"), true);
        EXPECT_EQ(d.at("pipelineBlockingIssues"), 0);
        fingerprints.emplace_back(d.at("auditFingerprint").as_string());
        EXPECT_FALSE(fingerprints.back().empty());
    }

    // The store is opened here in the test process, so the monitors are looked for in what was
    // saved and not in the report's word for it.
    const std::string stored = LeadStore(root, {}, [] {}).exportedJSON().value();
    // The quotes belong to the search text: "replay-rec" then matches a whole JSON string and not
    // the start of a longer id.
    for (const auto& d : agentFlowDomains)
        EXPECT_NE(stored.find("\"" + d.monitorId + "\""), std::string::npos) << d.monitorId;
    EXPECT_FALSE(fs::exists(home.root() / "Monitors"));
    EXPECT_TRUE(fake.entries().empty());

    // The same folder again: the monitors are patched, the audits unchanged.
    const auto text = runQuarryctl(env, {"dev", "replay-agent-flow", "--root", root.string()});
    ASSERT_EQ(text.status, 0) << text.out << text.err;
    const auto lines = outputLines(text.out);
    // Three head lines, five domains and eight checks make 16 lines. The assertion guards the
    // fixed indices used below.
    ASSERT_EQ(lines.size(), 3 + agentFlowDomains.size() + agentFlowCheckIds.size()) << text.out;
    EXPECT_EQ(lines[0], "agent flow replay: OK");
    EXPECT_EQ(lines[1], "  root: " + root.string());
    EXPECT_EQ(lines[2], "  callCount: 19");
    for (std::size_t i = 0; i < agentFlowDomains.size(); ++i)
        EXPECT_EQ(lines[3 + i], "  domain " + agentFlowDomains[i].id + ": " +
                                    agentFlowDomains[i].monitorId + " audit=" + fingerprints[i]);
    // Index 8 is the first check line: 3 head lines plus 5 domain lines.
    EXPECT_EQ(lines[8], "  ok hello_envelope: mcp_hello");
    EXPECT_EQ(lines.back(), "  ok call_budget: callCount=19");
}

// A store that cannot be written fails the checks, not the run: every call still answers with
// its envelope, the report is printed in full and the status is 1.
TEST(ReplayAgentFlow, AStoreThatCannotBeWrittenFailsTheChecksNotTheRun) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const auto root = home.base() / "flow";
    fs::create_directories(root);
    // A plain file takes the name of the folder that should hold the store file. The folder above
    // it has to exist first, since opening a stream creates no folders. The unnamed stream is
    // closed at the end of this statement, so the file is complete before the program starts.
    std::ofstream(root / "Monitors") << "not a folder";
    const auto run =
        runQuarryctl(env, {"dev", "replay-agent-flow", "--root", root.string(), "--json"});
    EXPECT_EQ(run.status, 1) << run.err;
    const auto result = boost::json::parse(run.out).as_object();
    EXPECT_EQ(result.at("success"), false);
    EXPECT_EQ(result.at("domains").as_array().size(), 5u);
    const auto& checks = result.at("checks").as_array();
    ASSERT_EQ(checks.size(), agentFlowCheckIds.size());
    // The first check and the call budget still pass, because the broken store changes what calls
    // answer and not how many are made.
    EXPECT_EQ(checks[0].at("passed"), true);
    EXPECT_EQ(checks[6].at("passed"), false);
    EXPECT_EQ(jtext(checks[6].at("detail")), "blocking=1");
    EXPECT_EQ(checks[7].at("passed"), true);

    // The blocking file is still in place, so the text run meets the same failure.
    const auto text = runQuarryctl(env, {"dev", "replay-agent-flow", "--root", root.string()});
    EXPECT_EQ(text.status, 1);
    const auto lines = outputLines(text.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "agent flow replay: FAILED");
    // The newlines on both sides pin a whole line without fixing its place in the report.
    EXPECT_NE(text.out.find("\n  FAIL pipeline_not_blocking: blocking=1\n"), std::string::npos)
        << text.out;
}

// The folder is made directly under TMPDIR. Its name is the prefix plus 36 characters, the length
// of a UUID in text form (32 digits and 4 hyphens). The store file inside it shows that the replay
// used the folder it reported.
TEST(ReplayAgentFlow, WithoutARootItMakesAFreshFolderInTheTemporaryDirectory) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const auto temporary = home.base() / "tmpdir";
    fs::create_directories(temporary);
    const auto run = runQuarryctl(env.with("TMPDIR", temporary.string()),
                                  {"dev", "replay-agent-flow", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string root(boost::json::parse(run.out).at("root").as_string());
    EXPECT_EQ(fs::path(root).parent_path(), temporary);
    // With position 0, rfind can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(fs::path(root).filename().string().rfind("quarry-agent-flow-replay-", 0), 0u) << root;
    EXPECT_EQ(fs::path(root).filename().string().size(),
              std::string("quarry-agent-flow-replay-").size() + 36);
    EXPECT_TRUE(fs::exists(fs::path(root) / "Monitors" / "monitor-store.sqlite"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
