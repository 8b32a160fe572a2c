/*
 * Runs a fixed sequence of MCP tool calls in process and turns the answers into a list of checks
 * and one verdict. mcp_hello and two context calls come first, then each domain has its monitor
 * created, read back and audited before the next one starts. Tool calls go through the server
 * while audits ask the backend directly, and the server is built from that same backend. A missing
 * or malformed envelope is thrown as a stop that run() turns into an error, so no partial report
 * is returned.
 */
#include "cli/Replay/MCPAgentFlowReplay.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "cli/MCP/FrameReader.h"
#include "cli/MCP/MCPServer.h"
#include "cli/Replay/MonitorSetupReplay.h"
#include "cli/Replay/MonitorSetupReplayPath.h"
#include "cli/Replay/ReplayRoot.h"

namespace quarry {
namespace fs = std::filesystem;

namespace {

// A tool answer the replay cannot go on from.
struct AgentFlowStop {
    std::string description;
};

// The answer's structured envelope, checked against the tool that was called.
boost::json::object agentFlowEnvelope(const boost::json::object& answer, const std::string& tool) {
    auto* structured = answer.if_contains("structuredContent");
    if (!structured || !structured->is_object()) throw AgentFlowStop{"missing structuredContent"};
    if (!MCPAgentFlowReplay::XCTAssertEnvelope(structured->get_object(), tool))
        throw AgentFlowStop{"malformed envelope in the answer of " + tool};
    return structured->get_object();
}

// A missing or non-boolean "ok" counts as false. Unlike a malformed envelope, which throws, this
// only fails the check that asked.
bool agentFlowOk(const boost::json::object& envelope) {
    auto* ok = envelope.if_contains("ok");
    return ok && ok->is_bool() && ok->get_bool();
}

} // namespace

// Built once on the first call and shared by reference afterwards. The domains_created check
// compares against a literal 5, so adding or removing an entry here means changing that number
// too.
const std::vector<MCPAgentFlowReplay::Domain>& MCPAgentFlowReplay::domains() {
    static const std::vector<Domain> all{
        {"pain", "pain-finder", "replay-pain", "Pain Replay",
         "founders frustrated with finding buyers"},
        {"recommendation", "recommendation-requests", "replay-rec", "Recommendation Replay",
         "people asking for product recommendations"},
        {"competitor", "competitor-frustration", "replay-comp", "Competitor Replay",
         "users frustrated switching tools"},
        {"research", "category-watch", "replay-research", "Research Replay",
         "market language about workflow automation"},
        {"quiet", "account-watch", "replay-quiet", "Quiet Replay",
         "specific account mentions with low volume"},
    };
    return all;
}

std::string MCPAgentFlowReplay::text(const boost::json::object& answer) {
    return MonitorSetupReplay::text(answer);
}

bool MCPAgentFlowReplay::XCTAssertEnvelope(const boost::json::object& structured,
                                           const std::string& tool) {
    // Only the presence of the version is tested, not its value. The tool name must match exactly:
    // an answer naming "context" passes for "context" and fails for "mcp_hello".
    if (!structured.contains("envelopeVersion")) return false;
    auto* name = structured.if_contains("tool");
    return name && name->is_string() && name->get_string() == tool;
}

ReplayOutcome<MCPAgentFlowReplayResult>
MCPAgentFlowReplay::run(const std::optional<fs::path>& given,
                        const QuarryEnvironment& environment) {
    const fs::path root =
        given ? ReplayRoot::asGiven(*given) : ReplayRoot::fresh("quarry-agent-flow-replay-");
    // Tested before the folder is created, and a fresh root has to pass the same test as a given
    // one.
    if (!MonitorSetupReplayPath::isSafeReplayRoot(root))
        return ReplayError::unsafeRoot(root.string());
    QY_TRY(ReplayRoot::create(root));

    // Monitors go to the replay's folder; the user's voice, identity and contacts are read
    // where they live, so the audits see the real set-up.
    const fs::path support = QuarryPaths::support(environment);
    const QuarryBackend backend(QuarryBackendConfiguration{
        environment, std::make_shared<LeadStore>(root, LeadStore::PreRewriteHook{}),
        std::make_shared<VoiceStore>(support), std::make_shared<ContactStore>(support)});
    MCPServer server{backend, std::make_shared<FrameReader>(0)};

    MCPAgentFlowReplayResult result{};
    result.schemaVersion = 1;
    result.root = root.string();
    result.callCount = callCount;
    // Declared outside the try block because the checks after it read them.
    bool helloOk = false;
    bool quickstartOk = false;
    bool selfOk = false;
    try {
        helloOk =
            agentFlowOk(agentFlowEnvelope(server.callToolForReplay("mcp_hello", {}), "mcp_hello"));
        quickstartOk = agentFlowOk(
            agentFlowEnvelope(server.callToolForReplay("context", {{"mode", "quickstart"},
                                                                   {"workflow", "lead_capture"}}),
                              "context"));
        selfOk = agentFlowOk(agentFlowEnvelope(
            server.callToolForReplay("context", {{"mode", "self"}, {"workflow", "lead_capture"}}),
            "context"));
        // The creation must come first in each round: the read-back and the audit preview both ask
        // for the monitor by its id.
        for (const auto& domain : domains()) {
            const auto created = server.callToolForReplay(
                "monitor_create",
                {{"templateId", domain.templateId},
                 {"id", domain.monitorId},
                 {"name", domain.name},
                 {"find", domain.find},
                 {"schedule", {{"kind", "manual"}, {"timezoneIdentifier", "UTC"}}},
                 {"notify", false},
                 {"emailDelivery", "off"}});
            const auto envelope = agentFlowEnvelope(created, "monitor_create");
            MCPAgentFlowDomainResult row{};
            row.id = domain.id;
            row.templateId = domain.templateId;
            row.monitorId = domain.monitorId;
            row.createText = text(created);
            // Called for its check only: a malformed answer stops the flow by throwing.
            (void)agentFlowEnvelope(
                server.callToolForReplay("monitor_get", {{"monitorId", domain.monitorId}}),
                "monitor_get");
            row.auditFingerprint =
                backend.readiness().monitorAuditPreview(domain.monitorId).fingerprint;
            // This audit takes no monitor id and runs once per round, so the third row is measured
            // after three creation calls. The row's number is only reported; the check uses the
            // audit taken after the loop.
            row.pipelineBlockingIssues =
                backend.readiness().leadPipelineAudit(Timestamp::now()).blockingIssuesCount;
            row.envelopePresent = envelope.contains("envelopeVersion");
            // A plain substring search: the answer's text must contain the id, such as
            // "replay-pain", letter for letter.
            row.hostTextContainsId = row.createText.find(domain.monitorId) != std::string::npos;
            result.domains.push_back(std::move(row));
        }
    } catch (const AgentFlowStop& stop) {
        return ReplayError{stop.description};
    }
    const auto finalAudit = backend.readiness().leadPipelineAudit(Timestamp::now());

    std::string ids;
    // Gives "replay-pain,replay-rec" and so on, with a comma only between ids. It lists the rows
    // whether or not their text held the id.
    for (const auto& row : result.domains) ids += (ids.empty() ? "" : ",") + row.monitorId;
    // all_of is true for an empty list, so these checks rely on domains_created to fail when there
    // are no rows.
    const auto every = [&](auto field) {
        return std::all_of(result.domains.begin(), result.domains.end(), field);
    };
    // Keep call_budget last: the verdict below covers all entries but the final one. A check added
    // after it would go unjudged, and call_budget would start to count.
    result.checks = {
        {"hello_envelope", helloOk, "mcp_hello"},
        {"quickstart_envelope", quickstartOk, "context"},
        {"self_envelope", selfOk, "context"},
        {"domains_created", result.domains.size() == 5, std::to_string(result.domains.size())},
        {"all_host_text_has_ids", every([](const auto& row) { return row.hostTextContainsId; }),
         ids},
        {"all_envelopes_present", every([](const auto& row) { return row.envelopePresent; }),
         "domains"},
        {"pipeline_not_blocking", finalAudit.blockingIssuesCount == 0,
         "blocking=" + std::to_string(finalAudit.blockingIssuesCount)},
        {"call_budget", true, "callCount=" + std::to_string(callCount)},
    };
    // The call budget is reported, never judged.
    result.success = std::all_of(result.checks.begin(), result.checks.end() - 1,
                                 [](const MonitorSetupReplayCheck& check) { return check.passed; });
    return result;
}

} // namespace quarry
