/*
 * Composes the documents that orient an agent: a quickstart for a workflow mode, a snapshot of the
 * local state and a context pack. Each is put together from small builders for starter tools,
 * templates, blocked operations and monitor rows, so the documents agree wherever they show the
 * same thing. All inputs come from the caller, and the suggested actions are only described, not
 * carried out. Lists that could grow with the user's data are cut in some documents but not in
 * others.
 */
#include <algorithm>

#include "QuarryCore/Workflow/AgentWorkflowAction.h"
#include "QuarryCore/Workflow/AgentWorkflowSurface.h"

namespace quarry::AgentWorkflowSurface {

namespace {

using Args = std::map<std::string, AgentJSONValue>;

// The lead triage read that starter tools, next actions and next reads share.
SuggestedAction triageRead(std::string reason) {
    return act("lead_inbox", std::move(reason),
               Args{{"mode", "triage"}, {"sinceHours", 24}, {"limit", 5}});
}

std::string rawMode(AgentWorkflowMode mode) {
    return std::string(rawValue(mode));
}

// The smaller of n and the size is used, because an iterator past the end would be undefined
// behaviour. A list of three asked for five is copied whole.
template <class T> std::vector<T> firstN(const std::vector<T>& all, std::size_t n) {
    return std::vector<T>(all.begin(),
                          all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())));
}

} // namespace

const std::vector<std::string>& starterProfileTools() {
    // Built once and returned by reference, so callers that need their own list must copy it, as
    // quickstart does.
    static const std::vector<std::string> tools = {
        "mcp_hello",    "context",     "monitor_draft", "monitor_create", "monitor_get",
        "monitor_feed", "doctor",      "help",          "lead_inbox",     "lead_get",
        "lead_update",  "reply_draft", "reply_commit"};
    return tools;
}

std::vector<SuggestedAction> starterTools(AgentWorkflowMode mode) {
    // A mode outside the three listed ends in the empty list below, not in an error.
    switch (mode) {
    case AgentWorkflowMode::lead_capture:
        return {act("monitor_draft", "Inspect lead-capture starter templates."),
                triageRead("Rank fleet-wide reply candidates from local caught posts."),
                act("audit", "Audit lead-capture readiness without running X search.",
                    Args{{"mode", "pipeline"}})};
    case AgentWorkflowMode::research:
        return {act("monitor_draft", "Inspect research-oriented templates."),
                act("x_search", "Run a direct X search when live data is needed.")};
    case AgentWorkflowMode::setup:
        return {act("doctor", "Check install, auth, and storage health."),
                act("help", "Review Grok setup guidance.", Args{{"topic", "setup_grok"}})};
    }
    return {};
}

std::vector<AgentTemplateRef> starterTemplates(AgentWorkflowMode mode,
                                               const std::vector<MonitorTemplate>& all) {
    // The views point at string literals, which outlive the function. Their order here is the
    // order of the result.
    std::vector<std::string_view> ids;
    switch (mode) {
    case AgentWorkflowMode::lead_capture:
        // These ids also stand in the signal table of the pipeline audit, so a renamed template
        // has to be changed in both places.
        ids = {"pain-finder", "recommendation-requests", "competitor-frustration"};
        break;
    case AgentWorkflowMode::research:
        ids = {"category-watch", "account-watch", "comparison-intent"};
        break;
    case AgentWorkflowMode::setup:
        ids = {"pain-finder", "recommendation-requests"};
        break;
    }
    // std::less<> allows the lookup below to take a string_view without building a string. If two
    // templates share an id, the first name is kept.
    std::map<std::string, std::string, std::less<>> names;
    for (const auto& t : all) names.emplace(t.id, t.name);
    std::vector<AgentTemplateRef> out;
    // An id with no template in the given list is skipped, so the result may be shorter than the
    // ids or even empty.
    for (auto id : ids)
        if (auto it = names.find(id); it != names.end()) out.push_back({it->first, it->second});
    return out;
}

std::vector<std::string> blockedOperations(const MCPHelloJSON& readiness) {
    std::vector<std::string> out;
    // An unknown status counts as not ready, so both operations are listed until a probe has shown
    // that search works.
    if (readiness.capabilities.searchX.status != CapabilityStatus::ready) {
        out.push_back("x_search");
        out.push_back("monitor_run");
    }
    if (!readiness.readySummary.storageWritable) out.push_back("monitor_create");
    return out;
}

// The first rule that fits wins. With no monitors the advice is to draft one, even if Grok is
// unchecked. With three monitors and an unknown search it is a full doctor run. With three and a
// blocked search it is a local read, picked by mode, which needs no live search.
SuggestedAction recommendedNextAction(AgentWorkflowMode mode, const MCPHelloJSON& readiness,
                                      std::int64_t monitorCount) {
    if (monitorCount == 0)
        return act("monitor_draft", mode == AgentWorkflowMode::lead_capture
                                        ? "Pick a starter template for the first lead-capture "
                                          "monitor."
                                        : "Draft the first monitor from a find string.");
    if (readiness.capabilities.searchX.status == CapabilityStatus::unknown)
        return act("doctor", "Confirm Grok auth before live monitor runs.", Args{{"full", true}});
    if (mode == AgentWorkflowMode::lead_capture)
        return triageRead("Get fleet-wide reply recommendations from local caught posts.");
    return act("monitor_get", "Rediscover saved monitor IDs and names.");
}

std::vector<AgentMonitorSummaryRow> monitorRows(const std::vector<Monitor>& monitors,
                                                const CountsByMonitor& unseenByMonitor,
                                                const CountsByMonitor& runCountByMonitor) {
    // A monitor missing from the map has a count of zero, so callers may pass only the non-zero
    // ones.
    auto count = [](const CountsByMonitor& counts, const std::string& id) -> std::int64_t {
        auto it = counts.find(id);
        return it == counts.end() ? 0 : it->second;
    };
    std::vector<AgentMonitorSummaryRow> rows;
    rows.reserve(monitors.size());
    for (const auto& m : monitors)
        rows.push_back({m.id, m.name, m.live, std::string(rawValue(m.schedule.kind)),
                        count(unseenByMonitor, m.id), count(runCountByMonitor, m.id)});
    return rows;
}

QuarryctlQuickstartResult quickstart(AgentWorkflowMode mode, const MCPHelloJSON& readiness,
                                     const std::vector<MonitorTemplate>& templates) {
    // A blocked reason wins over the can-run flag. The readiness evaluation also sets one while
    // the Grok sign-in is unchecked, so that text is then shown as the summary.
    std::string summary = readiness.blockedReason ? *readiness.blockedReason
                          : readiness.canRunMonitorSearch
                              ? "Monitor/search workflows are ready from local state."
                              : "Backend reachable; live X search is not yet confirmed.";
    // One count feeds both the result and the recommended action, so the two cannot disagree about
    // whether monitors exist.
    std::int64_t count = readiness.readySummary.monitorCount;
    return {rawMode(mode),
            std::move(summary),
            starterTools(mode),
            starterTemplates(mode, templates),
            blockedOperations(readiness),
            count,
            recommendedNextAction(mode, readiness, count),
            starterProfileTools()};
}

// Unlike the context pack, this lists every monitor. The runs are cut to the first five given, so
// the caller's order decides which ones are shown.
QuarryctlSelfResult selfSnapshot(std::optional<AgentWorkflowMode> mode,
                                 const std::vector<Monitor>& monitors,
                                 const CountsByMonitor& unseenByMonitor, std::int64_t unseenAll,
                                 const std::vector<MonitorRunSummary>& recentRuns,
                                 const CountsByMonitor& runCountByMonitor, bool storageHealthy,
                                 bool identityConfigured, bool voiceConfigured) {
    std::vector<SuggestedAction> recovery;
    // The list has two to four entries: this one and a monitor step are always there, while the
    // storage and identity steps depend on the flags. Without a mode the reload names
    // lead_capture, yet the mode in the result stays empty.
    recovery.push_back(
        act("context", "Reload the mode-specific starter map.",
            Args{{"mode", "quickstart"},
                 {"workflow", rawMode(mode.value_or(AgentWorkflowMode::lead_capture))}}));
    if (!storageHealthy) recovery.push_back(act("doctor", "Check local storage and setup health."));
    if (!monitors.empty())
        recovery.push_back(act("monitor_get", "Read the first saved monitor definition.",
                               Args{{"monitorId", monitors.front().id}}));
    else
        recovery.push_back(
            act("monitor_draft", "Inspect starter templates before creating the first monitor."));
    // One help entry serves for either gap or both, since the topic is the same.
    if (!identityConfigured || !voiceConfigured)
        recovery.push_back(act("help", "Review identity and voice setup for manual reply drafts.",
                               Args{{"topic", "lead_workflows"}}));

    return {mode ? std::optional<std::string>(rawMode(*mode)) : std::nullopt,
            monitorRows(monitors, unseenByMonitor, runCountByMonitor),
            unseenAll,
            firstN(recentRuns, 5),
            storageHealthy,
            identityConfigured,
            voiceConfigured,
            std::move(recovery),
            "Local-first: no replies/DMs are sent; monitor and lead data stay on this machine "
            "unless exported explicitly."};
}

// The order of steps matters: the rows are cut first, the suggested reads are then built from the
// first row, and only the return moves the rows out.
QuarryctlContextPackResult contextPack(AgentWorkflowMode mode, const std::vector<Monitor>& monitors,
                                       const CountsByMonitor& unseenByMonitor,
                                       std::int64_t unseenAll,
                                       const std::vector<MonitorTemplate>& templates,
                                       const CountsByMonitor& runCountByMonitor) {
    // Only the rows are limited to twelve; unseenAll is passed on unchanged and may count posts of
    // monitors not shown.
    auto rows = firstN(monitorRows(monitors, unseenByMonitor, runCountByMonitor), 12);

    // Any id may appear, whether or not a given monitor has it.
    std::vector<std::pair<std::string, std::int64_t>> unseen;
    // Zero counts are dropped, so they cannot take one of the eight places below.
    for (const auto& entry : unseenByMonitor)
        if (entry.second >= 1) unseen.push_back(entry);
    // Highest count first. Equal counts keep the order of the source map, so who gets the last
    // place does not vary between calls with the same map.
    std::stable_sort(unseen.begin(), unseen.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // The ranking decides only which eight get in, because the map sorts them again by id. Counts
    // a=2, b=9 and c=0 rank as b, a and come out as a, b.
    std::map<std::string, std::int64_t> top(
        unseen.begin(),
        unseen.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(8, unseen.size())));

    std::vector<SuggestedAction> reads;
    // Reads rows by reference, so it must be called before the return moves them. It adds nothing
    // when there are no rows.
    auto firstRowOrDraft = [&] {
        if (!rows.empty())
            reads.push_back(act("monitor_get",
                                "Read full persisted definition for the first monitor row.",
                                Args{{"monitorId", rows.front().id}}));
    };
    auto draft = [&] {
        reads.push_back(act("monitor_draft", "No monitors saved yet; list starter templates."));
    };
    // This mode gives three reads: the triage, one monitor step and the audit. The triage leads
    // because its reason tells the agent to prefer it over the raw feed.
    if (mode == AgentWorkflowMode::lead_capture) {
        reads.push_back(triageRead("Fleet-wide reply recommendations over the live feed \u2014 "
                                   "prefer this over raw monitor_feed."));
        if (rows.empty())
            draft();
        else
            firstRowOrDraft();
        reads.push_back(act("audit", "Audit lead-capture readiness from local state only.",
                            Args{{"mode", "pipeline"}}));
    } else {
        // The other modes give two reads without monitors and three with them, as the one-post
        // sample needs a monitor id to ask for.
        if (rows.empty()) {
            draft();
        } else {
            firstRowOrDraft();
            reads.push_back(act("monitor_feed",
                                "Inspect the first local caught post without running X search.",
                                Args{{"monitorId", rows.front().id}, {"limit", 1}}));
        }
        // Added in both cases; it names no monitor, so it does not depend on the rows.
        reads.push_back(
            act("monitor_feed", "Refresh caught posts and unseen counts across monitors."));
    }

    return {rawMode(mode), std::move(rows), starterTemplates(mode, templates),
            unseenAll,     std::move(top),  std::move(reads),
            true};
}

} // namespace quarry::AgentWorkflowSurface
