// The doctor, context, help and audit tools.
#include "QuarryCore/Agent/AgentTokenStatsReport.h"
#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Help/HelpService.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Status/AppVersionInfo.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "cli/MCP/MCPAgentResponse.h"
#include "cli/MCP/MCPServer.h"
#include "cli/MCP/MCPToolHelpers.h"

namespace quarry {

namespace R = MCPAgentResponse;
using namespace Text;

namespace {

using MCPToolHelpers::member;

// Refuses a call whose arguments the handlers below cannot use. It is returned as the tool's
// answer rather than thrown, so the caller still gets a complete payload naming the tool and the
// problem.
MCPToolResult usageFailure(const std::string& tool, const std::string& message) {
    return R::failure(tool, ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", message), true);
}

// Spells a bool as a word for summary lines, where std::to_string would print 1 or 0.
std::string flag(bool b) {
    return b ? "true" : "false";
}

// Joins what `part` returns for each item with bare commas, so items "a" and "b" give "a,b" and an
// empty list gives an empty string.
template <class Items, class Part> std::string joined(const Items& items, Part part) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ",";
        out += part(item);
    }
    return out;
}

} // namespace

// Separates "nothing usable was sent", which gives the default mode, from "a word was sent but
// matches no mode", which gives none. The caller decides what none means; contextToolResult turns
// it into the default as well.
std::optional<AgentWorkflowMode>
MCPServer::parseAgentWorkflowMode(const boost::json::value* value) {
    // Numbers pass this test along with strings and are matched as text further down. Null,
    // booleans, arrays and objects stop here and count as not sent.
    if (!value || !(value->is_string() || value->is_number()))
        return AgentWorkflowMode::lead_capture;
    auto text = trimWhitespaceAndNewlines(stringValue(value).value_or(""));
    if (text.empty()) return AgentWorkflowMode::lead_capture;
    // The text has been trimmed but not lower-cased, unlike the `scope` and `mode` words of the
    // handlers below.
    return enumFromRaw<AgentWorkflowMode>(text);
}

// Runs one of four checks chosen by `scope`, with "report" when none is sent. Scope is lower-cased
// but not trimmed, so "APP" is accepted while " app" falls through to the refusal at the end. What
// a check finds never makes the call fail: unhealthy storage, for example, is still a successful
// answer with the state in its data and summary.
MCPToolResult MCPServer::doctorToolResult(const Arguments& arguments) const {
    const std::string tool = "doctor";
    auto scope = lowercased(stringValue(member(arguments, "scope")).value_or("report"));
    auto model = stringValue(member(arguments, "model"))
                     .value_or(std::string(GrokDefaults::defaultGrokModel));
    const bool full = boolValue(member(arguments, "full")).value_or(false);
    const auto version = AppVersionInfo::mcp(std::nullopt);
    if (scope == "detect") {
        auto record = backend.readiness().detectGrok(full, model);
        // The summary has to be built before the record is moved into the answer, since its fields
        // cannot be relied on afterwards. The other branches keep the same order.
        auto text = "grok: " + std::string(rawValue(record.status.kind()));
        return R::success<ToolProbeRecord>(
            {.tool = tool, .phase = "ready", .data = std::move(record), .summary = text});
    }
    if (scope == "app") {
        auto status = backend.readiness().appStatus(version);
        auto text = "App " + status.versionInfo.version +
                    ": store=" + std::string(rawValue(status.monitorStoreLoadState)) +
                    ", storage " + (status.storageHealthy ? "healthy" : "needs recovery");
        return R::success<AppStatusResult>(
            {.tool = tool, .phase = "ready", .data = std::move(status), .summary = text});
    }
    if (scope == "token_stats") {
        auto report = backend.leads().agentTokenStats(backend.now());
        auto text = "token-stats: catalog " + std::to_string(report.catalogTaxBytes) +
                    " bytes; slice3 deck " +
                    (report.slice3DeckRecommended ? "recommended" : "skip");
        return R::success<AgentTokenStatsReport>(
            {.tool = tool, .phase = "ready", .data = std::move(report), .summary = text});
    }
    if (scope == "report") {
        // Only this scope reads `autoFix`. It counts as false when absent or not readable as a
        // bool, so fixing must be asked for explicitly.
        auto result = backend.readiness().doctor(
            full, boolValue(member(arguments, "autoFix")).value_or(false),
            std::string(GrokDefaults::defaultGrokModel), version);
        auto text = "doctor: " + std::string(rawValue(result.status));
        return R::success<DoctorResult>(
            {.tool = tool, .phase = "ready", .data = std::move(result), .summary = text});
    }
    return usageFailure(tool, "scope must be report, detect, app, or token_stats");
}

// Answers with one of three views of the same workflow. Unlike doctor's `scope`, `mode` has no
// default, so a call without it is refused before the backend is asked. Each view also supplies
// the suggested next calls, taken from a different field of its result.
MCPToolResult MCPServer::contextToolResult(const Arguments& arguments) const {
    const std::string tool = "context";
    auto mode = stringValue(member(arguments, "mode"));
    if (!mode) return usageFailure(tool, "mode required: quickstart, self, or pack");
    auto word = lowercased(*mode);
    // `workflow` wins over `workflowMode` by being present, not by having a usable value: with
    // `workflow` null and `workflowMode` set, the null is parsed and gives lead capture. An
    // unknown word is not refused either; it falls back to lead capture.
    auto workflow =
        parseAgentWorkflowMode(arguments.contains("workflow") ? member(arguments, "workflow")
                                                              : member(arguments, "workflowMode"))
            .value_or(AgentWorkflowMode::lead_capture);
    if (word == "quickstart") {
        auto result = backend.readiness().quarryctlQuickstart(workflow);
        auto text = "Quickstart " + result.mode +
                    ": monitors=" + std::to_string(result.monitorCount) +
                    "; next=" + result.recommendedNext.tool +
                    "; blocked=" + joined(result.blockedOperations, [](auto& s) { return s; });
        // Copied out first because the braced initializer below runs in order: `.data` takes the
        // result before `.nextOps` is set, so reading the recommendation there would read a
        // moved-from object.
        std::vector<SuggestedAction> next{result.recommendedNext};
        return R::success<QuarryctlQuickstartResult>({.tool = tool,
                                                      .phase = "ready",
                                                      .data = std::move(result),
                                                      .summary = text,
                                                      .nextOps = std::move(next)});
    }
    if (word == "self") {
        auto result = backend.readiness().quarryctlSelf(workflow);
        // With two monitors, five unseen, healthy storage and only the identity configured, this
        // reads "Self: monitors=2; unseenAll=5; storage=healthy; identity=true; voice=false".
        auto text = "Self: monitors=" + std::to_string(result.monitorSummaries.size()) +
                    "; unseenAll=" + std::to_string(result.unseenAll) +
                    "; storage=" + (result.storageHealthy ? "healthy" : "needs_recovery") +
                    "; identity=" + flag(result.identityConfigured) +
                    "; voice=" + flag(result.voiceConfigured);
        auto next = result.recoveryActions;
        return R::success<QuarryctlSelfResult>({.tool = tool,
                                                .phase = "ready",
                                                .data = std::move(result),
                                                .summary = text,
                                                .nextOps = std::move(next)});
    }
    if (word == "pack") {
        auto result = backend.readiness().quarryctlContextPack(workflow);
        auto text = "Context pack " + result.mode +
                    ": monitors=" + std::to_string(result.monitorRows.size()) +
                    "; unseenAll=" + std::to_string(result.unseenAll) +
                    "; templates=" + joined(result.templates, [](auto& t) { return t.id; });
        // These reads stay in the data too; the copy lets them also be offered as next calls once
        // the result has been moved.
        auto next = result.nextReads;
        return R::success<QuarryctlContextPackResult>({.tool = tool,
                                                       .phase = "ready",
                                                       .data = std::move(result),
                                                       .summary = text,
                                                       .nextOps = std::move(next)});
    }
    return usageFailure(tool, "mode must be quickstart, self, or pack");
}

// Takes exactly one of `query`, which searches the topics, and `topic`, which fetches one by name.
// Sending both or neither is refused.
MCPToolResult MCPServer::helpToolResult(const Arguments& arguments) const {
    const std::string tool = "help";
    // Reads an argument so that blank text counts as not sent. A call with `query` "  " and
    // `topic` "monitors" is therefore a plain topic read, not a conflict between the two.
    auto blankless = [&](std::string_view key) -> std::optional<std::string> {
        auto text = stringValue(member(arguments, key));
        if (!text) return std::nullopt;
        auto trimmed = trimWhitespaceAndNewlines(*text);
        if (trimmed.empty()) return std::nullopt;
        return trimmed;
    };
    auto query = blankless("query");
    auto topic = blankless("topic");
    if (query && topic) return usageFailure(tool, "provide query or topic, not both");
    if (query) {
        // A search that matches nothing is still a success, with the summary "Help: 0 topic(s)";
        // only a topic asked for by name can be unknown.
        auto result = HelpService::search(*query, 5);
        auto text = "Help: " + std::to_string(result.topics.size()) + " topic(s)";
        return R::success<HelpSearchResult>(
            {.tool = tool, .phase = "listed", .data = std::move(result), .summary = text});
    }
    if (topic) {
        auto result = HelpService::get(*topic);
        // Must come before the title is read, because the lookup holds no topic when the name is
        // unknown.
        if (!result) return usageFailure(tool, "Unknown help topic: " + *topic);
        auto text = result->topic.title;
        return R::success<HelpGetResult>(
            {.tool = tool, .phase = "read", .data = std::move(*result), .summary = text});
    }
    return usageFailure(tool, "query or topic required");
}

// Audits either one monitor or the whole lead pipeline, depending on `mode`, which is required.
// Only the monitor audit needs a further argument.
MCPToolResult MCPServer::auditToolResult(const Arguments& arguments) const {
    const std::string tool = "audit";
    auto mode = stringValue(member(arguments, "mode"));
    if (!mode) return usageFailure(tool, "mode required: monitor or pipeline");
    auto word = lowercased(*mode);
    if (word == "monitor") {
        auto id = stringValue(member(arguments, "monitorId"));
        if (!id) return usageFailure(tool, "monitorId required for mode:monitor");
        auto result = backend.readiness().monitorAuditPreview(*id);
        // A missing monitor gets its own error code rather than a usage error, and the preview
        // result goes along as the failure's data. It is passed without a move because the message
        // and data are both built in this one call.
        if (!result.found)
            return R::failure<MonitorAuditPreviewResult>(
                tool, ErrorEnvelope::fromCatalog("MONITOR_NOT_FOUND", "Monitor not found: " + *id),
                result, false);
        auto text = "Monitor audit " + result.monitorId +
                    ": findings=" + std::to_string(result.findings.size()) +
                    "; fingerprint=" + result.fingerprint;
        return R::success<MonitorAuditPreviewResult>(
            {.tool = tool, .phase = "ready", .data = std::move(result), .summary = text});
    }
    if (word == "pipeline") {
        // The backend's clock supplies the time of the audit. Blocking issues are counted in the
        // summary but do not turn the answer into a failure, so a caller has to read the counts to
        // learn whether anything is blocked.
        auto result = backend.readiness().leadPipelineAudit(backend.now());
        auto text = "Lead pipeline audit: monitors=" + std::to_string(result.monitorCount) +
                    "; blocking=" + std::to_string(result.blockingIssuesCount) +
                    "; findings=" + std::to_string(result.findings.size());
        return R::success<LeadPipelineAuditResult>(
            {.tool = tool, .phase = "ready", .data = std::move(result), .summary = text});
    }
    return usageFailure(tool, "mode must be monitor or pipeline");
}

} // namespace quarry
