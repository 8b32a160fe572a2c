/*
 * Checks the audit of the whole lead pipeline and the preview audit of a single monitor, mainly
 * through the finding codes and their order. The builders return a live monitor with a language
 * and a successful run, and a test then changes only the fields it is about. The audit helper adds
 * a fresh run for each monitor when no runs are given, so the checks for stale runs call
 * leadPipelineAudit directly. The current time is passed in as kNow, which lets the seven-day
 * limit be tested to the second.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Workflow/AgentWorkflowSurface.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace W = AgentWorkflowSurface;
using Args = std::map<std::string, AgentJSONValue>;

// Both the creation time of the monitors and the current time of the audit, so the age of a run is
// an exact difference from this value.
const Timestamp kNow = Timestamp::fromSeconds(1767225600);

// A live hourly monitor in English that covers no buying signal.
Monitor monitor(std::string id, std::string name = "Design leads",
                std::string find = "hiring designers") {
    Monitor m{};
    m.id = std::move(id);
    m.name = std::move(name);
    m.find = std::move(find);
    m.filters.language = "en";
    m.schedule.kind = MonitorScheduleKind::hourly;
    m.schedule.timezoneIdentifier = "UTC";
    m.notify = true;
    m.live = true;
    m.createdAt = m.updatedAt = kNow;
    m.revision = 1;
    return m;
}

// Without a finish time the run counts as still open and starts at kNow. That makes it newer than
// a run finished an hour earlier, which the stale-run test relies on. The status stays succeeded,
// so only the absent finish time can make the difference.
MonitorRun run(std::string monitorId, std::optional<Timestamp> finished) {
    MonitorRun r{};
    r.id = "run";
    r.monitorId = std::move(monitorId);
    r.startedAt = finished.value_or(kNow);
    r.finishedAt = finished;
    r.status = MonitorRunStatus::succeeded;
    return r;
}

// Keeps the order of the findings, so comparing the codes also checks the sequence in which they
// are reported.
std::vector<std::string> codes(const std::vector<MonitorValidationFinding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f.code);
    return out;
}

// Identity and voice configured; every run fresh.
LeadPipelineAuditResult audit(const std::vector<Monitor>& monitors,
                              const W::CountsByMonitor& unseen = {},
                              std::vector<MonitorRun> runs = {}, bool identity = true,
                              bool voice = true) {
    // An empty list means one fresh run per monitor, not a store without runs. A test that needs
    // no runs at all has to call W::leadPipelineAudit itself.
    if (runs.empty())
        for (const auto& m : monitors) runs.push_back(run(m.id, kNow));
    return W::leadPipelineAudit(monitors, unseen, runs, identity, voice, kNow);
}

const char* kPain = "LEAD_PIPELINE_MISSING_PAIN_SIGNAL";
const char* kRecommend = "LEAD_PIPELINE_MISSING_RECOMMENDATION_SIGNAL";
const char* kCompetitor = "LEAD_PIPELINE_MISSING_COMPETITOR_SIGNAL";

TEST(LeadPipelineAudit, AnEmptyStoreIsBlockedAndMissesEverySignal) {
    auto r = audit({});
    using V = std::vector<std::string>;
    EXPECT_EQ(codes(r.findings), (V{"LEAD_PIPELINE_NO_MONITORS", kPain, kRecommend, kCompetitor}));
    // Four findings but a count of 1: only the absence of monitors blocks, and the signal gaps do
    // not add to the number.
    EXPECT_EQ(r.blockingIssuesCount, 1);
    EXPECT_EQ(r.monitorCount, 0);
    EXPECT_EQ(r.sourceVersionAtAudit, "contract:1.0.0");
    // The fingerprint joins the codes in alphabetical order, not in the order of the findings.
    // LEAD_PIPELINE_NO_MONITORS is the first finding and the last code here.
    EXPECT_EQ(r.fingerprint, std::string("pipeline:1.0.0:LEAD_PIPELINE_MISSING_COMPETITOR_SIGNAL|"
                                         "LEAD_PIPELINE_MISSING_PAIN_SIGNAL|"
                                         "LEAD_PIPELINE_MISSING_RECOMMENDATION_SIGNAL|"
                                         "LEAD_PIPELINE_NO_MONITORS"));
    EXPECT_EQ(r.findings[0].severity, AgentIssueSeverity::blocking);
    EXPECT_EQ(r.findings[0].suggestedActions.size(), 2u);
    EXPECT_EQ(r.findings[1].severity, AgentIssueSeverity::advisory);
    EXPECT_EQ(r.findings[1].message, "No monitor clearly targets pain/frustration language.");
    EXPECT_EQ(r.findings[2].suggestedActions,
              (std::vector<SuggestedAction>{{"monitor_create",
                                             Args{{"templateId", "recommendation-requests"}},
                                             "Create a monitor from the suggested starter "
                                             "template."}}));
}

TEST(LeadPipelineAudit, FindsEachSignalInNameFindOrOperators) {
    struct Case {
        const char* label;
        Monitor m;
        std::vector<std::string> missing;
    };
    // The default name and find text cover no signal, so the two signals found for this monitor
    // must come from its operators.
    auto withOps = monitor("o");
    withOps.operators = "(\"looking for\" OR alternative) lang:en";
    // Matching ignores letter case and looks for plain substrings. RECOMMENDS contains
    // "recommend", so its row misses only pain and competitor, while a doubled space in "sick  of"
    // breaks the phrase and leaves all three missing.
    std::vector<Case> cases = {
        {"capital F in the name", monitor("a", "Frustrated founders"), {kRecommend, kCompetitor}},
        {"two spaces do not match",
         monitor("b", "Leads", "sick  of agencies"),
         {kPain, kRecommend, kCompetitor}},
        {"one space matches", monitor("c", "Leads", "sick of agencies"), {kRecommend, kCompetitor}},
        {"only in the operators", withOps, {kPain}},
        {"recommend inside a word",
         monitor("d", "Leads", "who do you RECOMMENDS"),
         {kPain, kCompetitor}},
    };
    for (const auto& c : cases) EXPECT_EQ(codes(audit({c.m}).findings), c.missing) << c.label;
}

TEST(LeadPipelineAudit, ReportsMissingLanguageAndStaleRuns) {
    // Name and find text together cover all three signals, so a test built on this monitor sees
    // only the findings it provokes itself.
    auto covered = monitor("sig", "pain", "recommend competitor");
    auto blank = monitor("blank");
    // A language made of white space alone must count as missing, just like the absent one below.
    blank.filters.language = " \n";
    auto off = monitor("off");
    off.live = false;
    off.filters.language.reset();
    auto manual = monitor("man");
    manual.schedule.kind = MonitorScheduleKind::manual;
    // Only sig and blank get a run. The paused and the manual monitor have none and must still not
    // be reported as stale, yet the paused one is reported for its missing language.
    auto r = audit({covered, blank, off, manual}, {}, {run("sig", kNow), run("blank", kNow)});
    EXPECT_EQ(codes(r.findings), (std::vector<std::string>{"MONITOR_LANGUAGE_FILTER_MISSING",
                                                           "MONITOR_LANGUAGE_FILTER_MISSING"}));
    EXPECT_EQ(r.findings[0].message, "Monitor blank has no language filter.");
    EXPECT_EQ(r.findings[1].message, "Monitor off has no language filter.");
    EXPECT_EQ(r.findings[0].suggestedActions[0].args,
              (Args{{"id", "blank"}, {"filters", AgentJSONValue(Args{{"language", "en"}})}}));
    EXPECT_EQ(r.blockingIssuesCount, 0);
    EXPECT_EQ(r.monitorCount, 4);

    // Bypasses the audit helper, which would replace the empty list below with fresh runs.
    auto stale = [&](std::vector<MonitorRun> runs) {
        return codes(W::leadPipelineAudit({covered}, {}, runs, true, true, kNow).findings);
    };
    using V = std::vector<std::string>;
    // 7 days of 86400 seconds make 604800. A run of exactly that age still counts as recent, and
    // one of 604801 seconds is stale.
    const auto week = std::chrono::seconds(604800);
    EXPECT_EQ(stale({run("sig", kNow - week)}), V{});
    EXPECT_EQ(stale({run("sig", kNow - week - std::chrono::seconds(1))}),
              V{"LEAD_PIPELINE_STALE_RUN"});
    EXPECT_EQ(stale({}), V{"LEAD_PIPELINE_STALE_RUN"});
    // The newest run decides, even when an older one finished an hour ago.
    EXPECT_EQ(stale({run("sig", std::nullopt), run("sig", kNow - std::chrono::hours(1))}),
              V{"LEAD_PIPELINE_STALE_RUN"});
    // Runs are matched by monitor id, so the open run of another monitor does not make sig stale.
    EXPECT_EQ(stale({run("other", std::nullopt), run("sig", kNow)}), V{});
    auto finding = W::leadPipelineAudit({covered}, {}, {}, true, true, kNow).findings.at(0);
    EXPECT_EQ(finding.message, "Monitor sig has no recent run receipt in the last 7 days.");
    EXPECT_EQ(finding.suggestedActions[0].args,
              (Args{{"monitorId", "sig"}, {"action", "history"}}));
}

TEST(LeadPipelineAudit, ReportsTheUnseenBacklogIdentityAndVoice) {
    auto covered = monitor("sig", "pain", "recommend competitor");
    using V = std::vector<std::string>;
    // 24 unseen posts stay silent and 25, in the next audit, are reported. The limit applies to a
    // single monitor, since 24 and 3 together would exceed it.
    EXPECT_EQ(codes(audit({covered}, {{"sig", 24}, {"x", 3}}).findings), V{});
    auto r = audit({covered}, {{"a", 3}, {"sig", 25}}, {}, false, false);
    EXPECT_EQ(codes(r.findings), (V{"LEAD_PIPELINE_HIGH_UNSEEN", "LEAD_PIPELINE_IDENTITY_MISSING",
                                    "LEAD_PIPELINE_VOICE_MISSING"}));
    EXPECT_EQ(r.findings[0].message, "Monitor sig has 25 unseen caught posts.");
    EXPECT_EQ(r.findings[0].suggestedActions[0].args, (Args{{"monitorId", "sig"}, {"limit", 5}}));
    EXPECT_EQ(r.findings[1].suggestedActions[0].tool, "voice");
    // The arguments must be absent altogether, not present as an empty map.
    EXPECT_FALSE(r.findings[1].suggestedActions[0].args);
    EXPECT_EQ(r.findings[2].suggestedActions[0].tool, "voice_bootstrap");
    // Only the top monitor is reported.
    EXPECT_EQ(codes(audit({covered}, {{"a", 30}, {"b", 40}}).findings),
              V{"LEAD_PIPELINE_HIGH_UNSEEN"});
    // Both counts pass the limit, but the single finding names b, which has the higher one.
    // Neither id belongs to an audited monitor, and the backlog is reported all the same.
    EXPECT_EQ(audit({covered}, {{"a", 30}, {"b", 40}}).findings[0].message,
              "Monitor b has 40 unseen caught posts.");
    testing::expectRoundTrip(r, "pipeline");
}

TEST(MonitorAuditPreview, DescribesTheMonitorAndStampsItsFindings) {
    // An unknown id gives a complete preview with one blocking finding, not a failure of the call.
    auto missing = W::auditPreview("ghost", std::nullopt);
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.monitorId, "ghost");
    EXPECT_FALSE(missing.conceptualCatchSummary);
    EXPECT_EQ(missing.fingerprint, "missing:ghost");
    EXPECT_EQ(codes(missing.findings), std::vector<std::string>{"MONITOR_NOT_FOUND"});
    EXPECT_EQ(missing.findings[0].severity, AgentIssueSeverity::blocking);
    EXPECT_EQ(missing.findings[0].message, "Monitor not found in local store.");
    // An absent summary must be left out of the JSON object, not written as null.
    EXPECT_FALSE(CoreJSON::toValue(missing).as_object().contains("conceptualCatchSummary"));

    // The outer and doubled spaces must come back unchanged in the summary, so the find text may
    // not be trimmed there.
    auto m = monitor("m1", "Leads", " hiring  designers ");
    m.filters.language.reset();
    // Operators that are set but empty still count as present. Only absent operators lead to
    // "composed at run time" further down.
    m.operators = "";
    auto preview = W::auditPreview("m1", m);
    EXPECT_TRUE(preview.found);
    EXPECT_EQ(preview.conceptualCatchSummary,
              "Would watch for posts matching find= hiring  designers  with stored operators "
              "present.");
    EXPECT_EQ(preview.fingerprint, "m1:1.0.0:MONITOR_LANGUAGE_FILTER_MISSING");
    EXPECT_EQ(preview.sourceVersionAtAudit, "contract:1.0.0");
    EXPECT_EQ(W::auditPreview("m1", m).fingerprint, preview.fingerprint);

    m.operators.reset();
    m.filters.language = "en";
    auto clean = W::auditPreview("m1", m);
    // Without findings the list of codes is empty, but the colon before it stays.
    EXPECT_EQ(clean.fingerprint, "m1:1.0.0:");
    EXPECT_EQ(clean.conceptualCatchSummary,
              "Would watch for posts matching find= hiring  designers  with stored operators "
              "composed at run time.");
    testing::expectRoundTrip(preview, "preview");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
