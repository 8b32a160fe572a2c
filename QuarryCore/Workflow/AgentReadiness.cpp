/*
 * Judges from local facts what an agent can do now and writes the answer, with the tool list and
 * help pointers, into one hello document. The verdict on X search comes first, because the verdict
 * on monitor runs, the blocked reason, the next action and the can-run flag are all derived from
 * it. The ready summary is worked out separately from the same input. Tools are taken from the
 * contract registry and then sorted into workflow groups, with a last group for those that no
 * other group claimed.
 */
#include "QuarryCore/Workflow/AgentReadiness.h"

#include <map>
#include <set>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Help/HelpTopicId.h"
#include "QuarryCore/Help/HelpTopicRegistry.h"

namespace quarry {

namespace {

using Kind = ModelSetupStatus::Kind;

constexpr const char* storageBlocked = "The support folder is not writable.";
constexpr const char* authNotProbed = "Grok auth was not smoke-probed.";

// The argument map holds strings, so the flag travels as the text "true" rather than as a boolean.
AgentNextAction runDoctorFull(std::optional<std::string> reason) {
    return {"runDoctor", "doctor", std::map<std::string, std::string>{{"full", "true"}},
            std::move(reason)};
}

// Any other text, the empty one included, counts as off.
bool xApiModeOn(const AgentReadinessInput& input) {
    return input.xApiMode == "fallback" || input.xApiMode == "always";
}

// The checks run from the broadest obstacle to the narrowest. Unwritable storage blocks search
// even when the probe says Grok is ready, and a missing probe gives unknown rather than blocked,
// since nothing has been shown to be wrong.
CapabilityVerdict searchXVerdict(const AgentReadinessInput& input) {
    if (!input.storageWritable) return {CapabilityStatus::blocked, storageBlocked, std::nullopt};
    if (!input.grokProbe)
        return {CapabilityStatus::unknown, authNotProbed,
                runDoctorFull("Only doctor --full can prove Grok authenticated state.")};
    const auto& status = input.grokProbe->status;
    // The switch has no default; a kind not listed here falls through to the plain unknown verdict
    // after it.
    switch (status.kind()) {
    case Kind::notInstalled:
        return {CapabilityStatus::blocked, "Grok CLI is not installed.",
                AgentNextAction{"openHelp", "help",
                                std::map<std::string, std::string>{
                                    {"topic", std::string(HelpTopicId::setupGrok)}},
                                std::nullopt}};
    case Kind::shimmedNeedsConfirm:
        return {CapabilityStatus::blocked, "Grok path needs user confirmation.", std::nullopt};
    case Kind::installedNotSignedIn:
        return {CapabilityStatus::blocked, "Grok is installed but not signed in.", std::nullopt};
    // std::get throws when the variant holds another alternative, so this case relies on kind()
    // agreeing with what the status holds.
    case Kind::probeFailed:
        return {CapabilityStatus::blocked,
                "Grok probe failed: " +
                    std::get<ModelSetupStatus::ProbeFailed>(status.value).reason,
                std::nullopt};
    case Kind::ready:
        return {CapabilityStatus::ready, "Grok installed and auth probed successfully.",
                std::nullopt};
    // Both outcomes are unknown, but only the one without a probe suggests a doctor run. evaluate
    // copies that suggestion to the top of the document, so after a probe there is no next action
    // here.
    case Kind::installedNotProbed:
        if (input.authWasProbed)
            return {CapabilityStatus::unknown, "Grok installed; auth not checked in this hello.",
                    std::nullopt};
        return {CapabilityStatus::unknown, authNotProbed, runDoctorFull(std::nullopt)};
    }
    return {CapabilityStatus::unknown, authNotProbed, std::nullopt};
}

// A verified X API key makes runs ready whatever the Grok verdict is, as long as storage is
// writable. With unwritable storage searchX is already blocked, so the switch below passes the
// storage reason on.
CapabilityVerdict monitorRunsVerdict(const AgentReadinessInput& input,
                                     const CapabilityVerdict& searchX) {
    if (xApiModeOn(input) && input.xApiKeyVerified && input.storageWritable)
        return {CapabilityStatus::ready,
                "Monitor runs available via Grok or verified X API fallback.", std::nullopt};
    switch (searchX.status) {
    case CapabilityStatus::unknown:
        return {CapabilityStatus::unknown, "Depends on Grok auth or X API fallback.", std::nullopt};
    // Only the reason is carried over; the next action stays on the search verdict and is not
    // repeated here.
    case CapabilityStatus::blocked:
        return {CapabilityStatus::blocked, searchX.reason, std::nullopt};
    default:
        return {CapabilityStatus::ready, "Monitor runs available when Grok search is ready.",
                std::nullopt};
    }
}

// The two starting words are also what a missing probe, a failed probe and an unconfirmed path
// report, because none of these settles the install or sign-in state.
ReadySummary makeReadySummary(const AgentReadinessInput& input) {
    std::string install = "installedNotProbed";
    std::string auth = "notChecked";
    if (input.grokProbe) {
        switch (input.grokProbe->status.kind()) {
        case Kind::notInstalled:
            install = "notInstalled";
            break;
        case Kind::installedNotSignedIn:
            install = "installed";
            auth = "notAuthenticated";
            break;
        case Kind::ready:
            install = "installed";
            // A ready status alone is not enough: if the sign-in was not probed for this
            // evaluation, auth stays "notChecked".
            if (input.authWasProbed) auth = "authenticated";
            break;
        case Kind::installedNotProbed:
            if (input.authWasProbed) auth = "authenticated";
            break;
        case Kind::shimmedNeedsConfirm:
        case Kind::probeFailed:
            break;
        }
    }
    return {install, auth, input.monitorCount, input.storageWritable};
}

// The order sets which reason is shown. Storage comes first because no search path works without
// it. A usable X API then hides any Grok trouble: with Grok not installed but a verified key in
// "fallback" mode, there is no reason at all. An unknown search does give a reason, although its
// status is not blocked.
std::optional<std::string> primaryBlockedReason(const AgentReadinessInput& input,
                                                const CapabilityMap& capabilities, bool xApiReady) {
    if (!input.storageWritable) return storageBlocked;
    if (xApiReady) return std::nullopt;
    if (capabilities.searchX.status == CapabilityStatus::blocked)
        return capabilities.searchX.reason;
    if (capabilities.searchX.status == CapabilityStatus::unknown)
        return "Grok auth has not been checked in this no-Grok-call hello.";
    return std::nullopt;
}

// compare clamps the length to the text, so a text shorter than the prefix is simply unequal and
// does not throw.
bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

const std::vector<DecisionTreeEntry>& AgentReadiness::decisionTree() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<DecisionTreeEntry> rows = {
        {"how to use Quarry", "help(query) -> help(topic)"},
        {"can it search X right now", "mcp_hello"},
        {"why is Grok blocked", "doctor -> error_explain"},
        {"search X for a query", "x_search"},
    };
    return rows;
}

std::vector<ToolGroupRef> AgentReadiness::groupedToolRefs(const std::vector<ToolRef>& tools) {
    std::map<std::string, ToolRef> byName;
    // emplace keeps the first entry of a repeated name, so a group built from names lists that
    // tool once. The prefix groups scan the input itself and would list each repeat.
    for (const auto& t : tools) byName.emplace(t.name, t);

    // Both lambdas below add to this set as they pick tools. The leftover pass reads it, so it
    // must run after all six groups are built.
    std::set<std::string> grouped;
    // The result follows the order of the names given, not that of the tools, and a name with no
    // matching tool is left out silently.
    auto named = [&](std::initializer_list<std::string_view> names) {
        std::vector<ToolRef> out;
        for (auto n : names)
            if (auto it = byName.find(std::string(n)); it != byName.end()) {
                out.push_back(it->second);
                grouped.insert(it->first);
            }
        return out;
    };
    // Keeps the order of the input, so tools of one prefix appear as the registry lists them.
    auto prefixed = [&](std::string_view prefix) {
        std::vector<ToolRef> out;
        for (const auto& t : tools)
            if (startsWith(t.name, prefix)) {
                out.push_back(t);
                grouped.insert(t.name);
            }
        return out;
    };

    // These six groups are present even when they hold no tools. A new tool joins one by its
    // prefix or by being added to a name list; otherwise it lands in "other".
    std::vector<ToolGroupRef> out = {
        {"search", "Search", "Direct X search tools.", named({"x_search"})},
        {"monitor", "Monitor", "Saved monitor lifecycle, schedules, runs, and caught-post feed.",
         prefixed("monitor_")},
        {"lead", "Lead",
         "Lead inbox, account memory, tags, digest, export, and manual-reply records.",
         prefixed("lead_")},
        {"reply", "Reply", "Manual reply draft and handoff tools. These never send replies or DMs.",
         prefixed("reply_")},
        {"voice", "Voice", "Identity and voice profile for manual drafts.",
         named({"voice", "voice_bootstrap"})},
        {"setup", "Setup", "Readiness, semantic audit, help, context, and Grok coprocessor.",
         named({"mcp_hello", "doctor", "audit", "help", "error_explain", "context", "grok_ask"})},
    };
    std::vector<ToolRef> other;
    for (const auto& t : tools)
        if (!grouped.contains(t.name)) other.push_back(t);
    if (!other.empty())
        out.push_back({"other", "Other",
                       "Additional implemented tools not yet assigned to a primary workflow group.",
                       std::move(other)});
    return out;
}

MCPHelloJSON AgentReadiness::evaluate(const AgentReadinessInput& input) {
    MCPHelloJSON out;
    // Must be set before the steps below, which read its status, reason and next action.
    out.capabilities.searchX = searchXVerdict(input);
    out.capabilities.monitorRuns = monitorRunsVerdict(input, out.capabilities.searchX);
    out.capabilities.warmGrok = {CapabilityStatus::unknown, "Warm worker is not checked by hello.",
                                 std::nullopt};
    out.readySummary = makeReadySummary(input);
    // Storage is left out of this flag, so each use has to check it separately, as the two below
    // do.
    const bool xApiReady = xApiModeOn(input) && input.xApiKeyVerified;
    out.blockedReason = primaryBlockedReason(input, out.capabilities, xApiReady);
    // Only an unchecked search points the agent at a first step; a blocked one explains itself.
    if (out.capabilities.searchX.status == CapabilityStatus::unknown)
        out.nextAction = out.capabilities.searchX.nextAction;
    // Either path to search is enough, but both need storage. With Grok blocked, a verified key in
    // mode "always" gives true, and the same key in mode "disabled" gives false.
    out.canRunMonitorSearch =
        input.storageWritable &&
        (out.capabilities.searchX.status == CapabilityStatus::ready || xApiReady);
    for (const auto& row : ContractRegistry::implementedTools())
        out.tools.push_back({row.name, row.outputSchemaRef});
    // Grouping works on the list just filled, so it has to follow the loop.
    out.toolGroups = groupedToolRefs(out.tools);
    out.helpTopics = HelpTopicRegistry::topicRefs();
    out.routingLaw = std::string(routingLaw);
    out.decisionTree = decisionTree();
    out.schemaVersion = 1;
    out.contractVersion = std::string(ContractRegistry::contractVersion);
    out.binaryVersion = std::string(ContractRegistry::binaryVersion);
    out.name = "quarry";
    out.mode = "mcp_first";
    out.warmGrok = "acp_stdio";
    return out;
}

} // namespace quarry
