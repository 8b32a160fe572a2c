/*
 * Checks the documents that tell an agent where it stands and what to do next: the quickstart, the
 * self snapshot and the context pack, with the smaller functions beside them. An empty store and
 * one of thirteen monitors are run through each mode and compared byte for byte with stored JSON
 * files. The other tests state single rules directly, such as size caps, the order of suggested
 * actions and the blocked operations. A run that rewrites the golden files compares each text with
 * what it has just written, so it cannot reveal a wrong change; the difference in the files has to
 * be read by a person.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Platform/ProcessVariables.h"
#include "QuarryCore/Workflow/AgentReadiness.h"
#include "QuarryCore/Workflow/AgentWorkflowSurface.h"
#include "tests/support/RoundTrip.h"

// A namespace of its own: its helper names repeat those of the folder's other test files.
namespace quarry::workflowcontexttests {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
namespace W = AgentWorkflowSurface;
using Args = std::map<std::string, AgentJSONValue>;
using Mode = AgentWorkflowMode;

const Timestamp kAt = Timestamp::fromSeconds(1767225600);

Monitor monitor(std::string id, MonitorScheduleKind kind = MonitorScheduleKind::hourly,
                bool live = true) {
    Monitor m{};
    // Copied and not moved, because the name on the next line still needs the id.
    m.id = id;
    m.name = "Monitor " + id;
    m.find = "founders hiring designers";
    m.schedule.kind = kind;
    m.schedule.timezoneIdentifier = "Europe/Berlin";
    m.live = live;
    m.createdAt = m.updatedAt = kAt;
    m.revision = 1;
    return m;
}

MonitorTemplate tmpl(std::string id, std::string name) {
    MonitorTemplate t{};
    t.id = std::move(id);
    t.name = std::move(name);
    t.schedule.kind = MonitorScheduleKind::daily;
    return t;
}

// The six starter ids in another order than any mode's, and one that no mode names.
const std::vector<MonitorTemplate> kTemplates = {
    tmpl("comparison-intent", "Comparison intent"),
    tmpl("account-watch", "Account watch"),
    tmpl("competitor-frustration", "Competitor frustration"),
    tmpl("launch-week", "Launch week"),
    tmpl("category-watch", "Category watch"),
    tmpl("recommendation-requests", "Recommendation requests"),
    tmpl("pain-finder", "Pain finder"),
};

// Thirteen is one more than the twelve rows a context pack keeps, so the cap has something to cut.
std::vector<Monitor> thirteen() {
    const MonitorScheduleKind kinds[] = {
        MonitorScheduleKind::hourly,        MonitorScheduleKind::everyThreeHours,
        MonitorScheduleKind::everySixHours, MonitorScheduleKind::twiceDaily,
        MonitorScheduleKind::daily,         MonitorScheduleKind::manual};
    std::vector<Monitor> out;
    for (int i = 1; i <= 13; ++i) {
        char id[8];
        // The leading zero keeps alphabetical order equal to numeric order, with m02 before m10.
        // Three characters and the terminator fit easily into the eight bytes.
        std::snprintf(id, sizeof id, "m%02d", i);
        // The schedule kinds repeat after six: m01 takes index 1, everyThreeHours, and m06 takes
        // index 0, hourly. Each fourth monitor is off, which means m04, m08 and m12.
        out.push_back(monitor(id, kinds[i % 6], i % 4 != 0));
    }
    return out;
}

// Unseen counts 1 to 10 on the first ten monitors, 0 on the eleventh and one for an id that no
// monitor has.
W::CountsByMonitor unseenCounts() {
    W::CountsByMonitor out;
    for (int i = 1; i <= 10; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "m%02d", i);
        out[id] = i;
    }
    out["m11"] = 0;
    // Brings the sum to 55 + 4 = 59, the total that the tests pass along with this map. A change
    // to the counts has to change that number too.
    out["gone"] = 4;
    return out;
}

// Most monitors are left out on purpose, so rows without a recorded count occur as well. The entry
// for m13 belongs to the monitor that the pack cuts off.
W::CountsByMonitor runCounts() {
    return {{"m01", 7}, {"m02", 2}, {"m13", 1}};
}

// The newest run comes first: run-0 starts at kAt, and each further one starts an hour earlier and
// lasts 30 seconds. The snapshot test relies on this order when it expects run-0 to run-4.
std::vector<MonitorRunSummary> runs(int n) {
    std::vector<MonitorRunSummary> out;
    for (int i = 0; i < n; ++i)
        out.push_back({"run-" + std::to_string(i), "m01", MonitorRunStatus::succeeded,
                       kAt.addingSeconds(-3600.0 * i), kAt.addingSeconds(-3600.0 * i + 30), 30.0,
                       20, 10, 2, 1, 0, "founders hiring designers lang:en"});
    return out;
}

// Uses the real evaluate and not a hand-made document, so a change in its rules also shows up in
// the quickstart files. The flags change places on the way: evaluate takes writable before proven.
MCPHelloJSON readiness(std::int64_t monitorCount, bool proven, bool writable) {
    ToolProbeRecord probe{"grok", ModelSetupStatus::ready("1.4.0"),
                          ToolInvocation::direct("/usr/local/bin/grok"), "1.4.0", kAt};
    return AgentReadiness::evaluate({probe, monitorCount, writable, proven, false, "disabled"});
}

// Reading and rewriting share this path, so regeneration changes the very files that later runs
// compare against.
std::string goldenPath(const std::string& name) {
    return std::string(QUARRY_SOURCE_DIR) + "/tests/QuarryCore/Workflow/golden/" + name + ".json";
}

// Compares the document with its golden file; QUARRY_REGENERATE_GOLDEN=1 rewrites the file.
template <class T> void expectGolden(const T& document, const std::string& name) {
    SCOPED_TRACE(name);
    // The final line break is part of the stored form, and a golden file saved without it fails
    // the comparison.
    std::string text = CoreJSON::encode(document) + "\n";
    // Only the presence of the variable is tested here. Its value is not compared with 1.
    if (quarry::ProcessVariables::find("QUARRY_REGENERATE_GOLDEN")) {
        fs::create_directories(fs::path(goldenPath(name)).parent_path());
        // The unnamed stream is closed at the end of this statement, so the text is completely
        // written before the file is opened for reading below.
        std::ofstream(goldenPath(name)) << text;
    }
    std::ifstream in(goldenPath(name));
    // A fatal check leaves only this helper. The calling test goes on, so one run lists all the
    // golden files that cannot be opened.
    ASSERT_TRUE(in) << "missing " << goldenPath(name);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text, golden.str());
    testing::expectRoundTrip(document, name);
}

TEST(AgentContextDocuments, MatchTheirGoldenFormsForEveryModeWithNoneAndThirteenMonitors) {
    auto many = thirteen();
    // Each mode needs six files: three documents, each for the empty and the filled store. The raw
    // value of the mode is part of the file name, so a new or renamed mode needs new files.
    for (Mode mode : allCases<Mode>()) {
        std::string m(rawValue(mode));
        // The empty store is combined with unwritable storage, so the quickstart files ending in
        // -0 also record the blocked state.
        expectGolden(W::quickstart(mode, readiness(0, false, false), kTemplates),
                     "quickstart-" + m + "-0");
        expectGolden(W::quickstart(mode, readiness(13, true, true), kTemplates),
                     "quickstart-" + m + "-13");
        expectGolden(W::selfSnapshot(mode, {}, {}, 0, {}, {}, false, false, false),
                     "self-" + m + "-0");
        // Seven runs go in, more than the five receipts a snapshot keeps, so this golden form
        // covers the cut as well.
        expectGolden(
            W::selfSnapshot(mode, many, unseenCounts(), 59, runs(7), runCounts(), true, true, true),
            "self-" + m + "-13");
        expectGolden(W::contextPack(mode, {}, {}, 0, kTemplates, {}), "pack-" + m + "-0");
        expectGolden(W::contextPack(mode, many, unseenCounts(), 59, kTemplates, runCounts()),
                     "pack-" + m + "-13");
    }
}

TEST(AgentContextDocuments, PackKeepsItsCapsWhateverTheStore) {
    auto many = thirteen();
    for (Mode mode : allCases<Mode>()) {
        auto pack = W::contextPack(mode, many, unseenCounts(), 59, kTemplates, runCounts());
        // The cut keeps the first twelve monitors in store order and drops m13. Neither the unseen
        // counts nor the live flag decides, since m12 stays although it is off.
        EXPECT_EQ(pack.monitorRows.size(), 12u);
        EXPECT_EQ(pack.monitorRows.front().id, "m01");
        EXPECT_EQ(pack.monitorRows.back().id, "m12");
        EXPECT_LE(pack.templates.size(), 3u);
        EXPECT_LE(pack.nextReads.size(), 3u);
        EXPECT_TRUE(pack.tokenBounded);
        // Counts 3 to 10 survive; "gone" (4) has no monitor yet still counts.
        W::CountsByMonitor top{{"m03", 3}, {"m04", 4}, {"m05", 5}, {"m06", 6},
                               {"m07", 7}, {"m08", 8}, {"m09", 9}, {"m10", 10}};
        // Twelve counts go in, among them a zero and one for an id without a monitor, and eight
        // entries are kept.
        EXPECT_EQ(pack.topUnseenMonitors.size(), 8u);
        for (const auto& [id, n] : pack.topUnseenMonitors) EXPECT_TRUE(n >= 4 || id == "m03") << id;
    }
    // Ten counts with no ties, 55 in all, so the outcome is fixed: the eight highest stay, and m01
    // and m02 drop out.
    auto tenTop = W::contextPack(Mode::research, many,
                                 {{"m01", 1},
                                  {"m02", 2},
                                  {"m03", 3},
                                  {"m04", 4},
                                  {"m05", 5},
                                  {"m06", 6},
                                  {"m07", 7},
                                  {"m08", 8},
                                  {"m09", 9},
                                  {"m10", 10}},
                                 55, kTemplates, {});
    EXPECT_EQ(tenTop.topUnseenMonitors, (W::CountsByMonitor{{"m03", 3},
                                                            {"m04", 4},
                                                            {"m05", 5},
                                                            {"m06", 6},
                                                            {"m07", 7},
                                                            {"m08", 8},
                                                            {"m09", 9},
                                                            {"m10", 10}}));
    // A count of zero is left out even though there is plenty of room, so the map lists only
    // monitors that have unseen posts.
    EXPECT_TRUE(
        W::contextPack(Mode::setup, many, {{"m01", 0}}, 0, {}, {}).topUnseenMonitors.empty());
    EXPECT_TRUE(W::contextPack(Mode::setup, {}, {}, 0, {}, {}).tokenBounded);
}

TEST(AgentContextDocuments, NextReadsFollowTheModeAndTheFirstRow) {
    auto tools = [](const std::vector<SuggestedAction>& actions) {
        std::vector<std::string> out;
        for (const auto& a : actions) out.push_back(a.tool);
        return out;
    };
    using V = std::vector<std::string>;
    // Two monitors, so the test can show that the suggestions take their id from the first one.
    auto one = std::vector<Monitor>{monitor("first"), monitor("second")};
    EXPECT_EQ(tools(W::contextPack(Mode::lead_capture, {}, {}, 0, {}, {}).nextReads),
              (V{"lead_inbox", "monitor_draft", "audit"}));
    auto research = W::contextPack(Mode::research, one, {}, 0, {}, {}).nextReads;
    EXPECT_EQ(tools(research), (V{"monitor_get", "monitor_feed", "monitor_feed"}));
    EXPECT_EQ(research[1].args, (Args{{"monitorId", "first"}, {"limit", 1}}));
    // monitor_feed appears twice in this list, first narrowed to one monitor and then with no
    // arguments at all.
    EXPECT_FALSE(research[2].args);
    EXPECT_EQ(tools(W::contextPack(Mode::setup, {}, {}, 0, {}, {}).nextReads),
              (V{"monitor_draft", "monitor_feed"}));
}

TEST(AgentContextDocuments, SelfSnapshotRecoveryActionsAndRuns) {
    auto tools = [](const QuarryctlSelfResult& r) {
        std::vector<std::string> out;
        for (const auto& a : r.recoveryActions) out.push_back(a.tool);
        return out;
    };
    using V = std::vector<std::string>;
    // With one monitor and all three flags on, only the two standing suggestions remain: read the
    // context, then look at the monitor.
    auto healthy = W::selfSnapshot(Mode::research, {monitor("a")}, {}, 0, {}, {}, true, true, true);
    EXPECT_EQ(tools(healthy), (V{"context", "monitor_get"}));
    EXPECT_EQ(healthy.recoveryActions[1].args, (Args{{"monitorId", "a"}}));
    EXPECT_EQ(healthy.recoveryActions[0].args,
              (Args{{"mode", "quickstart"}, {"workflow", "research"}}));
    // With no monitor to look at, monitor_draft takes the place of monitor_get. The two flags that
    // are off account for doctor and help.
    auto broken = W::selfSnapshot(Mode::setup, {}, {}, 0, {}, {}, false, true, false);
    EXPECT_EQ(tools(broken), (V{"context", "doctor", "monitor_draft", "help"}));

    // Without a mode the suggested call falls back to lead_capture, but the document itself must
    // not claim that mode.
    auto noMode = W::selfSnapshot(std::nullopt, {}, {}, 0, runs(7), {}, true, true, true);
    EXPECT_EQ(noMode.recoveryActions[0].args,
              (Args{{"mode", "quickstart"}, {"workflow", "lead_capture"}}));
    // The action arguments hold a "mode" key of their own with the value quickstart, so the text
    // search looks for a value beginning with lead. The next line then checks that the top-level
    // key is absent.
    EXPECT_EQ(CoreJSON::encode(noMode).find("\"mode\": \"lead"), std::string::npos);
    EXPECT_FALSE(CoreJSON::toValue(noMode).as_object().contains("mode"));
    // Seven runs go in and the first five stay. The check is fatal because front and back are
    // undefined on an empty list.
    ASSERT_EQ(noMode.recentRunReceipts.size(), 5u);
    EXPECT_EQ(noMode.recentRunReceipts.front().id, "run-0");
    EXPECT_EQ(noMode.recentRunReceipts.back().id, "run-4");
}

TEST(AgentStarterMaps, BlockedOperationsAndTheNextAction) {
    using V = std::vector<std::string>;
    auto hello = readiness(2, true, true);
    // The rest of the test changes single fields of this document, so it has to start from a ready
    // search. Otherwise the empty list expected next would prove nothing.
    ASSERT_EQ(hello.capabilities.searchX.status, CapabilityStatus::ready);
    EXPECT_EQ(W::blockedOperations(hello), V{});
    for (auto status :
         {CapabilityStatus::blocked, CapabilityStatus::degraded, CapabilityStatus::unknown}) {
        hello.capabilities.searchX.status = status;
        // Set again in each round, because the round before left it false. Unwritable storage adds
        // monitor_create to the list but does not replace the other two entries.
        hello.readySummary.storageWritable = true;
        EXPECT_EQ(W::blockedOperations(hello), (V{"x_search", "monitor_run"}));
        hello.readySummary.storageWritable = false;
        EXPECT_EQ(W::blockedOperations(hello), (V{"x_search", "monitor_run", "monitor_create"}));
    }

    hello.capabilities.searchX.status = CapabilityStatus::unknown;
    for (Mode mode : allCases<Mode>()) {
        // Without monitors the first draft comes before the auth check, even though the state of
        // Grok is unknown. With three monitors the doctor comes first in each mode.
        EXPECT_EQ(W::recommendedNextAction(mode, hello, 0).tool, "monitor_draft");
        auto doctor = W::recommendedNextAction(mode, hello, 3);
        EXPECT_EQ(doctor, (SuggestedAction{"doctor", Args{{"full", true}},
                                           "Confirm Grok auth before live monitor runs."}));
    }
    EXPECT_EQ(W::recommendedNextAction(Mode::lead_capture, hello, 0).reason,
              "Pick a starter template for the first lead-capture monitor.");
    EXPECT_EQ(W::recommendedNextAction(Mode::setup, hello, 0).reason,
              "Draft the first monitor from a find string.");
    // Blocked does not lead to the doctor as unknown does. The suggestion turns to a step that
    // depends on the mode, the lead inbox or a look at a monitor.
    hello.capabilities.searchX.status = CapabilityStatus::blocked;
    EXPECT_EQ(
        W::recommendedNextAction(Mode::lead_capture, hello, 1),
        (SuggestedAction{"lead_inbox", Args{{"mode", "triage"}, {"sinceHours", 24}, {"limit", 5}},
                         "Get fleet-wide reply recommendations from local caught posts."}));
    EXPECT_EQ(W::recommendedNextAction(Mode::research, hello, 1).tool, "monitor_get");
    EXPECT_EQ(W::recommendedNextAction(Mode::setup, hello, 1).tool, "monitor_get");

    // Quickstart follows the readiness document's own monitor count and blocked reason.
    auto q = W::quickstart(Mode::research, readiness(0, true, true), kTemplates);
    EXPECT_EQ(q.monitorCount, 0);
    EXPECT_EQ(q.recommendedNext.tool, "monitor_draft");
    auto withReason = readiness(4, true, true);
    // The reason is set while runs are possible, to show that it supplies the summary even then.
    withReason.blockedReason = "Grok is rate limited.";
    withReason.canRunMonitorSearch = true;
    EXPECT_EQ(W::quickstart(Mode::setup, withReason, {}).capabilitySummary,
              "Grok is rate limited.");
    EXPECT_EQ(W::starterProfileTools().size(), 13u);
}

TEST(AgentStarterMaps, TemplatesAndRows) {
    using R = std::vector<AgentTemplateRef>;
    // The order is that of the mode and not that of kTemplates, where pain-finder comes last.
    EXPECT_EQ(W::starterTemplates(Mode::lead_capture, kTemplates),
              (R{{"pain-finder", "Pain finder"},
                 {"recommendation-requests", "Recommendation requests"},
                 {"competitor-frustration", "Competitor frustration"}}));
    // Starter ids that the given templates lack are skipped, so one known template gives a list of
    // one.
    EXPECT_EQ(W::starterTemplates(Mode::research, {tmpl("account-watch", "A")}),
              (R{{"account-watch", "A"}}));
    EXPECT_TRUE(W::starterTemplates(Mode::setup, {}).empty());

    // Monitor a is in neither map and gets 0 for both counts, while b takes 4 unseen posts and 2
    // runs. A paused monitor still gets its row.
    auto rows = W::monitorRows({monitor("a", MonitorScheduleKind::manual, false),
                                monitor("b", MonitorScheduleKind::everyThreeHours)},
                               {{"b", 4}}, {{"b", 2}});
    EXPECT_EQ(rows, (std::vector<AgentMonitorSummaryRow>{
                        {"a", "Monitor a", false, "manual", 0, 0},
                        {"b", "Monitor b", true, "every_3_hours", 4, 2}}));
    EXPECT_TRUE(W::monitorRows({}, {}, {}).empty());
}

TEST(AgentWorkflowMode, ParsesOnlyItsExactRawValues) {
    EXPECT_EQ(enumFromRaw<Mode>("lead_capture"), Mode::lead_capture);
    // Spaces are not trimmed and letter case is not ignored, so a near miss gives no value and not
    // the closest mode.
    for (const char* bad : {"Lead_capture", " research", "setup ", "SETUP", ""})
        EXPECT_FALSE(enumFromRaw<Mode>(bad)) << bad;
    // Reading a mode from JSON must be as strict as the direct lookup above.
    EXPECT_FALSE(CoreJSON::tryDecode<Mode>("\"Research\""));
    EXPECT_EQ(CoreJSON::decode<Mode>("\"research\""), Mode::research);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::workflowcontexttests
