#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "QuarryCore/Contact/OutreachMove.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Lead/LeadInboxFilter.h"
#include "QuarryCore/Monitor/MonitorEmailDelivery.h"
#include "QuarryCore/Monitor/MonitorFeedRequest.h"
#include "QuarryCore/Monitor/MonitorFeedResult.h"
#include "QuarryCore/Monitor/MonitorFilters.h"
#include "QuarryCore/Monitor/MonitorGetSummaryListResult.h"
#include "QuarryCore/Monitor/MonitorSchedule.h"
#include "QuarryCore/Monitor/MonitorScheduleAction.h"
#include "QuarryCore/Monitor/MonitorValidateResult.h"
#include "QuarryCore/Reply/ReplyAngle.h"
#include "QuarryCore/Run/MonitorRunListResult.h"
#include "QuarryCore/Run/MonitorRunRequest.h"
#include "QuarryCore/Run/MonitorRunResult.h"
#include "QuarryCore/Workflow/AgentWorkflowMode.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "cli/LeadFilterParseError.h"
#include "cli/MCP/FrameReader.h"
#include "cli/MCP/MCPToolResult.h"
#include "cli/MCP/MCPToolRow.h"

namespace quarry {

// The MCP server that `quarryctl mcp` runs for an agent host: one frame at a time, answered
// completely before the next is read.
struct MCPServer {
    using Arguments = boost::json::object;

    QuarryBackend backend;
    std::shared_ptr<FrameReader> reader;
    // Where replies go; standard output outside tests.
    int outputFd = 1;
    // How long a monitor run may take before it is cancelled and a placeholder answered.
    std::chrono::milliseconds monitorRunCeiling = std::chrono::seconds(90);
    // Stopped when the program is told to end: the call under way stops, and no further
    // frame is read.
    std::stop_token interrupt;

    // Serves until the input ends.
    void serve();

    // One frame's text: parsed, dispatched and answered (or passed over).
    void handleFrame(const std::string& frame);

    // A reply whose result is already JSON text; `id` is the request's id as JSON text.
    void respond(const std::optional<std::string>& id, std::string_view result) const;
    void respondError(const std::optional<std::string>& id, std::int64_t code,
                      const std::string& message) const;
    // The reply `head` + `result` + "}" in the reader's framing, handed over in one write
    // call; never fails outward.
    void writeReply(std::string head, std::string_view result) const;
    // A tool's result as a reply: as `respond`, or with the middle of its text read from its
    // file a piece at a time.
    void respondResult(const std::optional<std::string>& id, const MCPToolResult& result) const;

    void handleCall(const std::optional<std::string>& id, const boost::json::object& params);

    // The tool's result payload for the tools a developer replay may run; any other name is a
    // usage failure.
    boost::json::object callToolForReplay(const std::string& name, const Arguments& arguments);

    // Every tool served, once: its name, its handler, whether a replay may run it. The catalogue
    // of the tools' contracts lists exactly these names as served.
    static std::span<const MCPToolRow> toolRows();

    // Argument coercion: the one way handlers read loosely typed arguments.
    static std::optional<std::string> stringValue(const boost::json::value* value);
    static std::optional<bool> boolValue(const boost::json::value* value);
    static std::optional<std::int64_t> intValue(const boost::json::value* value);
    static std::optional<double> doubleValue(const boost::json::value* value);
    static std::optional<std::vector<std::string>> stringArray(const boost::json::value* value);
    static std::optional<MonitorEmailDelivery> emailDeliveryValue(const boost::json::value* value);

    // Named tool handlers.
    MCPToolResult monitorCreateToolResult(const Arguments& arguments) const;
    MCPToolResult monitorCreateManyToolResult(const Arguments& arguments,
                                              const std::string& tool) const;
    MCPToolResult monitorValidateToolResult(const Arguments& arguments,
                                            const std::string& tool) const;
    MCPToolResult monitorCreatePatchToolResult(const Arguments& arguments,
                                               const std::string& monitorId,
                                               const std::string& tool) const;
    static std::vector<SuggestedAction> monitorMutationNextOps(const std::string& monitorId);
    static std::string validateSummary(const MonitorValidateResult& result);
    // Monitor argument builders, shared by monitor_create and monitor_draft.
    static std::optional<MonitorFilters> monitorFilters(const Arguments& arguments);
    // `localZone` is the zone of a schedule whose arguments name none.
    static MonitorSchedule monitorSchedule(const Arguments& arguments,
                                           const std::string& localZone);
    static std::optional<MonitorSchedule> monitorScheduleOverride(const Arguments& arguments,
                                                                  const std::string& localZone);
    // The zone of the backend's environment.
    std::string localZone() const;
    static std::optional<MonitorScheduleKind>
    parseScheduleKind(const std::optional<std::string>& text);
    MCPToolResult doctorToolResult(const Arguments& arguments) const;
    MCPToolResult contextToolResult(const Arguments& arguments) const;
    MCPToolResult helpToolResult(const Arguments& arguments) const;
    MCPToolResult auditToolResult(const Arguments& arguments) const;
    // Absent, blank or not text: lead capture; an unknown word: none.
    static std::optional<AgentWorkflowMode> parseAgentWorkflowMode(const boost::json::value* value);
    MCPToolResult monitorGetToolResult(const Arguments& arguments) const;
    MCPToolResult monitorRunListToolResult(const Arguments& arguments,
                                           const std::string& tool) const;
    MCPToolResult monitorFeedToolResult(const Arguments& arguments) const;
    MCPToolResult monitorPostToolResult(const Arguments& arguments) const;

    static std::string monitorSummaryListText(const MonitorGetSummaryListResult& result);
    static std::vector<SuggestedAction>
    monitorSummaryListNextOps(const MonitorGetSummaryListResult& result);
    static std::vector<SuggestedAction> monitorGetNextOps(const std::string& monitorId);
    static std::vector<SuggestedAction>
    monitorRunListNextOps(const MonitorRunListResult& result,
                          const std::optional<std::string>& monitorId);
    static std::vector<SuggestedAction> monitorFeedNextOps(const MonitorFeedResult& result,
                                                           const MonitorFeedRequest& request);
    static std::map<std::string, AgentJSONValue>
    monitorFeedArgs(const MonitorFeedRequest& request, const std::optional<std::string>& cursor);
    static std::vector<std::string> resolvedPostIds(const Arguments& arguments);

    // "list"; "fire_due", "firedue" or "due" (any case, "-" read as "_"); else none.
    static std::optional<MonitorScheduleAction>
    parseMonitorScheduleAction(const std::optional<std::string>& text);
    // 30 when absent; not a number or negative: 0; infinite or above a day: a day.
    static double staggerSecondsValue(const boost::json::value* value);

    // Lead inbox, update and account tools.
    MCPToolResult leadInboxToolResult(const Arguments& arguments) const;
    MCPToolResult leadUpdateToolResult(const Arguments& arguments) const;
    MCPToolResult leadAccountToolResult(const Arguments& arguments) const;
    // The inbox filter of the arguments, or the first word it cannot accept.
    static Result<LeadInboxFilter, FilterParseError> leadInboxFilter(const Arguments& arguments);
    // The lead ids sent under `leadId`, `id`, `leadIds` or `ids`; none when no id was sent.
    static std::optional<std::vector<std::string>> resolvedLeadIds(const Arguments& arguments);

    // Reply and voice tools.
    MCPToolResult replyCommitToolResult(const Arguments& arguments) const;
    MCPToolResult voiceToolResult(const Arguments& arguments) const;
    // Lower-cased, "-" read as "_"; the angle also takes its short aliases.
    static std::optional<OutreachMove> parseOutreachMove(const std::string& text);
    static std::optional<ReplyAngle> parseReplyAngle(const std::string& text);

    // Runs the monitor; a run that outlasts the ceiling is cancelled, awaited to its end and
    // answered with a placeholder that says it is still running (not stored).
    MonitorRunResult monitorRunWithCeiling(const MonitorRunRequest& request) const;
    // What the ceiling answers in place of a run: success, status running, nothing found.
    static MonitorRunResult placeholderRunResult(const std::string& monitorId, Timestamp now);

private:
    // The inline handlers; each returns the finished payload.
    MCPToolResult mcpHello() const;
    MCPToolResult errorExplain(const Arguments& arguments) const;
    MCPToolResult grokAsk(const Arguments& arguments) const;
    MCPToolResult xSearch(const Arguments& arguments) const;
    MCPToolResult monitorScheduleTool(const Arguments& arguments) const;
    MCPToolResult monitorDelete(const Arguments& arguments) const;
    MCPToolResult monitorDraft(const Arguments& arguments) const;
    MCPToolResult monitorRun(const Arguments& arguments) const;
    MCPToolResult leadGet(const Arguments& arguments) const;
    MCPToolResult replyDraft(const Arguments& arguments) const;
    MCPToolResult voiceBootstrap(const Arguments& arguments) const;
};

} // namespace quarry
