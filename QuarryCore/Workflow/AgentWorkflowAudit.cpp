/*
 * Audits one monitor, or the whole lead-capture setup, from data handed in by the caller, and
 * reports findings with suggested tool calls that it does not run itself. The single audit relies
 * on the monitor validator, while the pipeline audit makes its own checks and collects them in one
 * list. Both results carry the contract version and a fingerprint, so that a caller can tell
 * whether the outcome changed. The signal table ties the coverage check to its findings by
 * position.
 */
#include <algorithm>
#include <array>
#include <chrono>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Workflow/AgentWorkflowAction.h"
#include "QuarryCore/Workflow/AgentWorkflowSurface.h"

namespace quarry::AgentWorkflowSurface {

namespace {

using Args = std::map<std::string, AgentJSONValue>;

std::string sourceVersion() {
    return "contract:" + std::string(ContractRegistry::contractVersion);
}

// The audited id, the contract version and the sorted finding codes: the same outcome gives
// the same text.
std::string auditFingerprint(const std::string& monitorId,
                             const std::vector<MonitorValidationFinding>& findings) {
    std::vector<std::string> codes;
    for (const auto& f : findings) codes.push_back(f.code);
    // Sorting makes the order of the findings irrelevant. Repeats are kept, so two monitors
    // without a language filter give another fingerprint than one does, but which monitors they
    // are does not show.
    std::sort(codes.begin(), codes.end());
    std::string joined;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Codes "B" and "A" end the fingerprint with ":A|B"; with no findings it ends in a bare
        // ":".
        if (i) joined += '|';
        joined += codes[i];
    }
    return monitorId + ":" + std::string(ContractRegistry::contractVersion) + ":" + joined;
}

// Needles must be lowercase, because they are searched in lowercased text. The template id is what
// the finding offers as an argument to monitor_create.
struct Signal {
    std::vector<std::string_view> needles;
    const char* code;
    const char* message;
    const char* templateId;
};

const std::array<Signal, 3>& signals() {
    // signalCoverage returns its flags in this row order, and leadPipelineAudit reads both with
    // the same index, so a new row needs the array sizes raised in all these places.
    static const std::array<Signal, 3> table = {{
        {{"pain", "frustrated", "sick of", "problem"},
         "LEAD_PIPELINE_MISSING_PAIN_SIGNAL",
         "No monitor clearly targets pain/frustration language.",
         "pain-finder"},
        {{"recommend", "looking for", "anyone know"},
         "LEAD_PIPELINE_MISSING_RECOMMENDATION_SIGNAL",
         "No monitor clearly targets recommendation-request language.",
         "recommendation-requests"},
        {{"competitor", "alternative", "switching", "cancel"},
         "LEAD_PIPELINE_MISSING_COMPETITOR_SIGNAL",
         "No monitor clearly targets competitor frustration.",
         "competitor-frustration"},
    }};
    return table;
}

// Pain, recommendation and competitor coverage, in that order.
std::array<bool, 3> signalCoverage(const std::vector<Monitor>& monitors) {
    // The empty braces set every flag to false, which is also the answer when there are no
    // monitors.
    std::array<bool, 3> covered{};
    for (const auto& m : monitors) {
        // Needles match as plain substrings, so "painful" counts for "pain". Coverage is pooled:
        // one monitor may cover several signals, and one match anywhere in the fleet is enough.
        std::string text = Text::lowercased(m.name + " " + m.find + " " + m.operators.value_or(""));
        for (std::size_t i = 0; i < signals().size(); ++i)
            for (auto needle : signals()[i].needles)
                if (text.find(needle) != std::string::npos) covered[i] = true;
    }
    return covered;
}

} // namespace

MonitorAuditPreviewResult auditPreview(const std::string& monitorId,
                                       const std::optional<Monitor>& monitor) {
    // An unknown id is an ordinary result with a blocking finding, not an error. Its fingerprint
    // starts with "missing:" and has no contract version in it, while the source version is still
    // reported.
    if (!monitor)
        return {monitorId,
                false,
                {{"MONITOR_NOT_FOUND",
                  AgentIssueSeverity::blocking,
                  "Monitor not found in local store.",
                  {act("monitor_get", "Rediscover saved monitor IDs.")}}},
                std::nullopt,
                sourceVersion(),
                "missing:" + monitorId};
    auto findings = validateMonitor(*monitor).findings;
    std::string summary = "Would watch for posts matching find=" + monitor->find +
                          " with stored operators " +
                          (monitor->operators ? "present" : "composed at run time") + ".";
    // Has to be computed before the return below moves the findings away.
    auto fingerprint = auditFingerprint(monitor->id, findings);
    return {monitor->id,           true, std::move(findings), std::move(summary), sourceVersion(),
            std::move(fingerprint)};
}

// The current time is passed in, so equal arguments give equal results. recentRuns must have the
// newest run first for each monitor, because only the first match is read.
LeadPipelineAuditResult leadPipelineAudit(const std::vector<Monitor>& monitors,
                                          const CountsByMonitor& unseenByMonitor,
                                          const std::vector<MonitorRun>& recentRuns,
                                          bool identityConfigured, bool voiceConfigured,
                                          Timestamp now) {
    std::vector<MonitorValidationFinding> findings;
    auto advisory = [&](std::string code, std::string message, SuggestedAction action) {
        findings.push_back({std::move(code),
                            AgentIssueSeverity::advisory,
                            std::move(message),
                            {std::move(action)}});
    };

    // The audit goes on after this finding. An empty fleet therefore also gets all three signal
    // advisories, while the loops over monitors add nothing.
    if (monitors.empty())
        findings.push_back(
            {"LEAD_PIPELINE_NO_MONITORS",
             AgentIssueSeverity::blocking,
             "No saved monitors exist for lead capture.",
             {act("monitor_draft", "Pick a starter template."),
              act("monitor_draft", "Draft a monitor from a natural-language find string.")}});

    auto covered = signalCoverage(monitors);
    for (std::size_t i = 0; i < signals().size(); ++i)
        if (!covered[i])
            advisory(signals()[i].code, signals()[i].message,
                     act("monitor_create", "Create a monitor from the suggested starter template.",
                         Args{{"templateId", signals()[i].templateId}}));

    // A blank language counts as missing, and each such monitor gets its own finding.
    for (const auto& m : monitors)
        if (!m.filters.language || Text::isBlank(*m.filters.language))
            advisory(
                "MONITOR_LANGUAGE_FILTER_MISSING", "Monitor " + m.id + " has no language filter.",
                act("monitor_create", "Set filters.language to en (or the target locale).",
                    Args{{"id", m.id}, {"filters", AgentJSONValue(Args{{"language", "en"}})}}));

    // 604800 seconds are 7 x 24 x 3600, seven days. A run that finished exactly then still counts
    // as recent, because the test below is strictly less-than.
    const Timestamp threshold = now - std::chrono::seconds(604800);
    for (const auto& m : monitors) {
        // Monitors that are not live or are run by hand are not expected to have a recent run, so
        // they are not reported as stale.
        if (!m.live || m.schedule.kind == MonitorScheduleKind::manual) continue;
        auto run = std::find_if(recentRuns.begin(), recentRuns.end(),
                                [&](const MonitorRun& r) { return r.monitorId == m.id; });
        // No run, or a newest run that never finished, reads as the distant past.
        bool stale = run == recentRuns.end() || !run->finishedAt || *run->finishedAt < threshold;
        if (stale)
            advisory("LEAD_PIPELINE_STALE_RUN",
                     "Monitor " + m.id + " has no recent run receipt in the last 7 days.",
                     act("monitor_run", "Inspect local run history before scheduling a live run.",
                         Args{{"monitorId", m.id}, {"action", "history"}}));
    }

    // Only the monitor with the most unseen posts is reported, the first one met on a tie. An
    // empty map gives end(), which must be ruled out before reading it. A count of 24 passes, and
    // 25 is reported.
    auto top = std::max_element(unseenByMonitor.begin(), unseenByMonitor.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; });
    if (top != unseenByMonitor.end() && top->second > 24)
        advisory("LEAD_PIPELINE_HIGH_UNSEEN",
                 "Monitor " + top->first + " has " + std::to_string(top->second) +
                     " unseen caught posts.",
                 act("monitor_feed", "Review the newest unseen caught posts locally.",
                     Args{{"monitorId", top->first}, {"limit", 5}}));

    if (!identityConfigured)
        advisory("LEAD_PIPELINE_IDENTITY_MISSING",
                 "Identity is not configured for manual reply workflows.",
                 act("voice", "Set the local identity handle used for drafts."));
    if (!voiceConfigured)
        advisory("LEAD_PIPELINE_VOICE_MISSING", "Voice profile is not configured for reply drafts.",
                 act("voice_bootstrap", "Bootstrap a voice profile from public posts."));

    // An empty fleet is the only blocking finding made here, so this is 0 or 1. Like the
    // fingerprint, it must be taken before the findings are moved into the result.
    std::int64_t blocking = std::count_if(findings.begin(), findings.end(), [](const auto& f) {
        return f.severity == AgentIssueSeverity::blocking;
    });
    auto fingerprint = auditFingerprint("pipeline", findings);
    return {std::move(findings), blocking, static_cast<std::int64_t>(monitors.size()),
            sourceVersion(), std::move(fingerprint)};
}

} // namespace quarry::AgentWorkflowSurface
