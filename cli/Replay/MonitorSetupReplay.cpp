/*
 * Creates one monitor through the backend's service and another through the MCP server, then
 * checks that each is found again by a later reader of the same folder. run() goes through three
 * backends in turn, each built by backend() on the same root and the same guard: the first creates
 * and lists, the second lists, creates and lists again, the third only lists. What they gather is
 * judged at the end as a list of named checks, and success needs them all. The order matters,
 * because later steps look for what earlier ones stored.
 */
#include "cli/Replay/MonitorSetupReplay.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Monitor/MonitorGetSummaryListResult.h"
#include "QuarryCore/Monitor/MonitorListResult.h"
#include "QuarryCore/Monitor/MonitorMutationResult.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Grok/GrokSessionStore.h"
#include "QuarryEngine/Grok/ToolProbeStore.h"
#include "QuarryEngine/Grok/WarmGrokWorkerPool.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Run/RunCacheStore.h"
#include "QuarryEngine/Run/RunScheduleStore.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "cli/MCP/FrameReader.h"
#include "cli/MCP/MCPServer.h"
#include "cli/MCP/MonitorTextSummaries.h"
#include "cli/Replay/MonitorSetupReplayPath.h"
#include "cli/Replay/ReplayRoot.h"

namespace quarry {
namespace fs = std::filesystem;

namespace {

// The two ids must differ: the checks search for them by exact match, and with one shared id a
// list could not show which lane made the monitor.
constexpr const char* setupReplayCliId = "replay-cli-monitor";
constexpr const char* setupReplayMcpId = "replay-mcp-monitor";

// The comma goes in only once something has been written: {"a", "b"} gives "a,b", one id stands
// alone and no ids give an empty text.
std::string setupReplayJoined(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {
        if (!out.empty()) out += ',';
        out += id;
    }
    return out;
}

bool setupReplayHolds(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::vector<std::string> setupReplayIds(const std::vector<Monitor>& monitors) {
    std::vector<std::string> ids;
    for (const auto& monitor : monitors) ids.push_back(monitor.id);
    return ids;
}

bool setupReplayBeginsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

fs::path MonitorSetupReplay::defaultSupportURL(const QuarryEnvironment& environment) {
    return QuarryPaths::userSupport(environment);
}

// Fixed input for the command-line lane, as the typed request the service takes; mcpArgs() gives a
// similar request as the JSON an agent would send. Fields not set here keep the values that
// MonitorCreateRequest{} gives them.
MonitorCreateRequest MonitorSetupReplay::cliRequest() {
    MonitorCreateRequest request{};
    request.id = setupReplayCliId;
    request.name = "Replay CLI monitor";
    request.find = "people asking for better X lead monitoring";
    request.filters.language = "en";
    request.filters.tweetType = TweetType::original;
    request.filters.minLikes = 1;
    request.filters.excludeWords = {"jobs"};
    request.operators = "\"lead monitor\" OR \"find buyers\" -is:retweet";
    request.schedule.kind = MonitorScheduleKind::manual;
    request.schedule.timezoneIdentifier = "UTC";
    request.schedule.adaptive = true;
    request.notify = false;
    request.emailDelivery = MonitorEmailDelivery::off;
    return request;
}

boost::json::object MonitorSetupReplay::mcpArgs() {
    // Boost.JSON turns a braced list of string-first pairs into an object. The single excluded
    // word is written as an explicit array, so it reaches the tool as a list.
    return {
        {"id", setupReplayMcpId},
        {"name", "Replay MCP monitor"},
        {"find", "founders asking how to find buyers on X"},
        {"filters",
         {{"language", "en"},
          {"tweetType", "original"},
          {"minLikes", 1},
          {"excludeWords", boost::json::array{"hiring"}}}},
        {"operators", "\"find buyers\" OR \"lead gen\" -is:retweet"},
        {"schedule", {{"kind", "manual"}, {"timezoneIdentifier", "UTC"}}},
        {"notify", false},
        {"emailDelivery", "off"},
    };
}

std::optional<boost::json::value>
MonitorSetupReplay::envelopeData(const boost::json::value& structured) {
    // An envelope without "data" gives none, not the envelope itself, so decodeStructured() cannot
    // take the wrapper for the record. {"envelopeVersion": 1, "data": {"id": "x"}} gives {"id":
    // "x"}, while a bare {"id": "x"} comes back whole.
    if (auto* object = structured.if_object(); object && object->contains("envelopeVersion")) {
        if (auto* data = object->if_contains("data")) return *data;
        return std::nullopt;
    }
    return structured;
}

std::string MonitorSetupReplay::text(const boost::json::object& answer) {
    auto* content = answer.if_contains("content");
    // Each get_ call relies on the kind test before it, so an answer of another shape ends in an
    // empty text instead of a bad access. The array must also be non-empty before front().
    if (!content || !content->is_array() || content->get_array().empty()) return {};
    auto* first = content->get_array().front().if_object();
    if (!first) return {};
    auto* text = first->if_contains("text");
    if (!text || !text->is_string()) return {};
    return std::string(text->get_string());
}

QuarryBackend MonitorSetupReplay::backend(const fs::path& root,
                                          const std::shared_ptr<ExternalCallGuard>& guard,
                                          const QuarryEnvironment& environment) {
    GrokCLIService::Parts grok;
    // The guard has to be set both here and in warmTransportFactory below: leaving out either one
    // would let that kind of launch go uncounted. Both raise the same counter.
    grok.commandRunner = guard;
    grok.probeStore = std::make_shared<ToolProbeStore>(root / "Setup" / "probes.json");
    grok.sessionStore = std::make_shared<GrokSessionStore>(root / "GrokSessions");
    grok.manifest = GrokDefaults::grokManifest();
    // A pool of its own: the process's shared one would outlive this backend.
    grok.warmPool = std::make_shared<WarmGrokWorkerPool>(3);
    grok.warmTransportFactory = ExternalCallGuard::warmTransportFactory(guard);

    QuarryBackendConfiguration configuration{
        environment, std::make_shared<LeadStore>(root, LeadStore::PreRewriteHook{}),
        std::make_shared<VoiceStore>(root), std::make_shared<ContactStore>(root)};
    configuration.grok = GrokCLIService(environment, std::move(grok));
    configuration.runCacheStore = std::make_shared<RunCacheStore>(root);
    configuration.runScheduleStore = std::make_shared<RunScheduleStore>(root);
    return QuarryBackend(std::move(configuration));
}

ReplayOutcome<MonitorSetupReplayResult>
MonitorSetupReplay::run(const std::optional<fs::path>& given,
                        const QuarryEnvironment& environment) {
    const fs::path root =
        given ? ReplayRoot::asGiven(*given) : ReplayRoot::fresh("quarry-monitor-replay-");
    // The test comes before create(), so create() never sees a refused root. A root from fresh()
    // has to pass it too.
    if (!MonitorSetupReplayPath::isSafeReplayRoot(root))
        return ReplayError::unsafeRoot(root.string());
    QY_TRY(ReplayRoot::create(root));

    const fs::path support = defaultSupportURL(environment);
    // One guard serves all three backends, so its count, read after the last of them, is the total
    // for the whole replay.
    auto guard = std::make_shared<ExternalCallGuard>();

    // The command-line lane: the backend's own create, then its store read back.
    MonitorSetupReplayLane cli{};
    {
        // The braces end this backend before the MCP lane builds its own, so the next lane has new
        // store objects and finds the monitor through the folder.
        const QuarryBackend a = backend(root, guard, environment);
        // The lane passes a fixed time, not the clock, so the request and its time are the same in
        // each run.
        const auto created =
            a.monitors().monitorCreate(cliRequest(), Timestamp::fromSeconds(referenceTimeSeconds));
        const auto monitors = a.monitors().monitorList().monitors;
        cli.createText = MonitorTextSummaries::mutation(
            created, created.created == false ? "updated" : "created",
            MonitorTextSummaryStyle::commandLine);
        cli.listText = MonitorTextSummaries::list(MonitorListResult{monitors},
                                                  MonitorTextSummaryStyle::commandLine);
        cli.createdMonitorId = created.monitor.id;
        cli.listedMonitorIds = setupReplayIds(monitors);
        cli.persisted = created.persisted;
        // True by construction: this lane works on typed results and has no JSON answer to decode.
        cli.structuredDataAvailable = true;
        cli.readBackMatches = setupReplayHolds(cli.listedMonitorIds, cli.createdMonitorId);
    }

    // The MCP lane: the tools an agent calls, in process.
    MonitorSetupReplayLane mcp{};
    std::optional<MonitorGetSummaryListResult> firstList;
    std::optional<MonitorMutationResult> mcpCreated;
    std::string mcpCreateText;
    {
        MCPServer server{backend(root, guard, environment), std::make_shared<FrameReader>(0)};
        // Listed before this lane creates anything, because this answer has to show that the
        // server already sees the command-line monitor.
        firstList = decodeStructured<MonitorGetSummaryListResult>(
            server.callToolForReplay("monitor_get", {}));
        const auto createAnswer = server.callToolForReplay("monitor_create", mcpArgs());
        mcpCreated = decodeStructured<MonitorMutationResult>(createAnswer);
        mcpCreateText = text(createAnswer);
        const auto listAnswer = server.callToolForReplay("monitor_get", {});
        const auto secondList = decodeStructured<MonitorGetSummaryListResult>(listAnswer);

        mcp.createText = mcpCreateText;
        mcp.listText = text(listAnswer);
        mcp.createdMonitorId = mcpCreated ? mcpCreated->monitor.id : "";
        if (secondList)
            for (const auto& row : secondList->monitors) mcp.listedMonitorIds.push_back(row.id);
        mcp.persisted = mcpCreated && mcpCreated->persisted;
        mcp.structuredDataAvailable = mcpCreated.has_value() && secondList.has_value();
        // The id is empty when the creation did not decode, and an empty id must not count as read
        // back even if a listed row had one.
        mcp.readBackMatches = !mcp.createdMonitorId.empty() &&
                              setupReplayHolds(mcp.listedMonitorIds, mcp.createdMonitorId);
    }

    // A fresh backend, as the next process would build it.
    std::vector<std::string> freshIds;
    {
        const QuarryBackend c = backend(root, guard, environment);
        freshIds = setupReplayIds(c.monitors().monitorList().monitors);
    }

    const fs::path storeFile = root / "Monitors" / "monitor-store.sqlite";
    const std::string rootPath = MonitorSetupReplayPath::standardized(root);
    // Both sides are standardized first, so a symbolic link or ".." in one spelling cannot hide
    // that the paths match.
    const bool insideSupport =
        setupReplayBeginsWith(rootPath, MonitorSetupReplayPath::standardized(support));
    std::error_code ec;
    // With the error code overload a missing file or a failed lookup gives false instead of
    // throwing, and becomes a failed check.
    const bool storeExists = fs::is_regular_file(storeFile, ec);
    const std::int64_t calls = guard->invocations();

    // Stays false when the first list did not decode.
    bool firstListHasCli = false;
    if (firstList)
        for (const auto& row : firstList->monitors)
            if (row.id == setupReplayCliId) firstListHasCli = true;

    MonitorSetupReplayResult result{};
    result.schemaVersion = 1;
    result.root = root.string();
    result.productionSupportPath = support.string();
    result.usesTemporaryStore = !insideSupport;
    result.externalCallsAttempted = calls > 0;
    result.externalCallCount = calls;
    result.storeFileExists = storeExists;
    result.checks = {
        {"temp_store_not_production", !insideSupport, "root=" + root.string()},
        {"store_file_under_temp_root",
         setupReplayBeginsWith(MonitorSetupReplayPath::standardized(storeFile), rootPath),
         storeFile.string()},
        {"store_file_exists", storeExists, storeFile.string()},
        {"cli_create_persisted", cli.persisted, cli.createdMonitorId},
        {"cli_read_back_created_monitor",
         setupReplayHolds(cli.listedMonitorIds, cli.createdMonitorId),
         setupReplayJoined(cli.listedMonitorIds)},
        {"mcp_read_back_cli_monitor", firstListHasCli, setupReplayCliId},
        {"mcp_create_structured", mcpCreated.has_value(), mcpCreateText},
        {"mcp_create_persisted", mcp.persisted, mcp.createdMonitorId},
        {"mcp_read_back_created_monitor", mcp.readBackMatches,
         setupReplayJoined(mcp.listedMonitorIds)},
        {"fresh_cli_reads_mcp_monitor", setupReplayHolds(freshIds, setupReplayMcpId),
         setupReplayJoined(freshIds)},
        {"no_external_calls", calls == 0, "externalCallCount=" + std::to_string(calls)},
    };
    // The lanes are moved only now, since the checks above still read their ids and flags.
    result.cli = std::move(cli);
    result.mcp = std::move(mcp);
    result.success = std::all_of(result.checks.begin(), result.checks.end(),
                                 [](const MonitorSetupReplayCheck& check) { return check.passed; });
    return result;
}

} // namespace quarry
