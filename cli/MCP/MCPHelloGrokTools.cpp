// The hello, Grok, search and monitor schedule tools.
#include <algorithm>
#include <cmath>

#include "QuarryCore/Contracts/MCPHelloJSON.h"
#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Monitor/MonitorScheduleRequest.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "QuarryEngine/Delivery/DeliveryLog.h"
#include "QuarryEngine/Delivery/LeadDelivery.h"
#include "QuarryEngine/Platform/CommandLineNotificationCenter.h"
#include "QuarryEngine/Platform/FileUserDefaults.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "cli/MCP/MCPAgentResponse.h"
#include "cli/MCP/MCPServer.h"

namespace quarry {

namespace R = MCPAgentResponse;
using namespace Text;

namespace {

// These tools read their keys strictly: a value of another JSON type counts as absent.
std::optional<std::string> strictString(const MCPServer::Arguments& a, std::string_view key) {
    // A missing key gives a null pointer and a JSON null fails the type test, so both are absent.
    // A number is not turned into text here, as MCPServer::stringValue would do.
    auto* v = a.if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

std::optional<bool> strictBool(const MCPServer::Arguments& a, std::string_view key) {
    auto* v = a.if_contains(key);
    if (!v || !v->is_bool()) return std::nullopt;
    return v->get_bool();
}

std::optional<std::int64_t> strictInteger(const MCPServer::Arguments& a, std::string_view key) {
    auto* v = a.if_contains(key);
    if (!v) return std::nullopt;
    // A uint64 is not taken: Boost.JSON's parser yields that kind only above the int64 range, so
    // such a number counts as absent.
    if (v->is_int64()) return v->get_int64();
    if (v->is_double()) {
        double d = v->get_double();
        // A whole double is accepted, so 10.0 gives 10, but 10.5 is absent and not cut to 10. The
        // bound keeps the cast within int64.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Builds an error directly from its parts, for codes and messages set in this file; the optional
// members stay empty.
ErrorEnvelope plain(std::string code, std::string message, bool requiresManual) {
    return ErrorEnvelope{std::move(code), std::move(message), std::nullopt,
                         std::nullopt,    requiresManual,     false,
                         std::nullopt,    std::nullopt};
}

std::string defaultModel() {
    return std::string(GrokDefaults::defaultGrokModel);
}

// The longest stagger between two fired monitors: a day, so that no run-time sum overflows.
constexpr double maxStaggerSeconds = 86'400;

} // namespace

std::optional<MonitorScheduleAction>
MCPServer::parseMonitorScheduleAction(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string word = lowercased(*text);
    // Lets "fire-due" and "Fire_Due" read as the same word.
    std::replace(word.begin(), word.end(), '-', '_');
    if (word == "list") return MonitorScheduleAction::list;
    if (word == "fire_due" || word == "firedue" || word == "due")
        return MonitorScheduleAction::fireDue;
    // An unknown word is absent, not a listing; the caller decides what that means.
    return std::nullopt;
}

double MCPServer::staggerSecondsValue(const boost::json::value* value) {
    // Only a missing or null value gets the default of 30 seconds. One that was sent but cannot be
    // read, is NaN or is negative becomes 0 below.
    if (!value || value->is_null()) return 30;
    auto seconds = doubleValue(value);
    if (!seconds || std::isnan(*seconds) || *seconds < 0) return 0;
    // Infinity and large numbers end at the cap: 100000 gives 86400.
    return std::min(*seconds, maxStaggerSeconds);
}

MCPToolResult MCPServer::mcpHello() const {
    const std::string tool = "mcp_hello";
    auto hello = backend.readiness().hello(std::nullopt);
    std::optional<MCPHelloJSON> document;
    // The payload arrives as JSON text and is decoded so that the envelope can carry it as typed
    // data. Missing text and text that does not decode both leave document empty and end in the
    // same failure.
    if (hello.structuredJSON) document = CoreJSON::tryDecode<MCPHelloJSON>(*hello.structuredJSON);
    if (!document)
        return R::failure(tool, ErrorEnvelope::fromCatalog("MCP_HELLO_FAILED",
                                                           "Failed to decode MCP hello payload"));
    return R::success<MCPHelloJSON>(
        {.tool = tool, .phase = "ready", .data = std::move(*document), .summary = hello.summary});
}

MCPToolResult MCPServer::grokAsk(const Arguments& arguments) const {
    const std::string tool = "grok_ask";
    // A missing prompt, one that is not a string and one of blanks alone all become empty text
    // here and meet the same refusal.
    auto prompt = trimWhitespaceAndNewlines(strictString(arguments, "prompt").value_or(""));
    if (prompt.empty()) return R::failure(tool, plain("CLI_USAGE_ERROR", "prompt required", true));
    GrokAskRequest request;
    request.prompt = prompt;
    // Stays absent when not sent, unlike the context id and the model, which get defaults.
    request.context = strictString(arguments, "context");
    request.contextId = strictString(arguments, "contextId").value_or("default");
    request.model = strictString(arguments, "model").value_or(defaultModel());
    request.workingDir = strictString(arguments, "workingDir");
    request.fresh = strictBool(arguments, "fresh").value_or(false);
    request.preferWarm = strictBool(arguments, "preferWarm").value_or(true);
    // These three are set here and not read from the arguments, so a caller cannot change them.
    request.enableWebSearch = false;
    request.allowColdFallback = true;
    request.callKind = GrokCallKind::other;
    auto result = backend.grok().askGrok(request);
    if (!result.success) {
        // A failed result may come without an error; the fallback makes sure that the envelope
        // still names a code.
        auto error = result.error.value_or(plain("GROK_ERROR", "unknown Grok error", false));
        // The result is copied in as data, so the caller sees the whole record beside the error.
        return R::failure<GrokAskResult>(tool, error, result, false);
    }
    // Copied before the result is moved: the initializers below run in order, so .summary would
    // otherwise read from a moved-from object.
    auto summary = result.answer.value_or("");
    return R::success<GrokAskResult>(
        {.tool = tool, .phase = "ready", .data = std::move(result), .summary = summary});
}

MCPToolResult MCPServer::xSearch(const Arguments& arguments) const {
    const std::string tool = "x_search";
    auto query = trimWhitespaceAndNewlines(strictString(arguments, "query").value_or(""));
    if (query.empty()) return R::failure(tool, plain("CLI_USAGE_ERROR", "query required", true));
    XSearchRequest request{};
    request.query = query;
    // 5 stands in for a limit that is missing or not a whole number; one that can be read is
    // passed on unchanged.
    request.limit = strictInteger(arguments, "limit").value_or(5);
    request.contextId = strictString(arguments, "contextId").value_or("x-search");
    request.model = strictString(arguments, "model").value_or(defaultModel());
    request.workingDir = strictString(arguments, "workingDir");
    request.fresh = strictBool(arguments, "fresh").value_or(false);
    auto result = backend.grok().searchX(request);
    if (!result.success) {
        auto error =
            result.error.value_or(plain("X_SEARCH_ERROR", "unknown X search error", false));
        return R::failure<XSearchResult>(tool, error, result, false);
    }
    // Counted before the result is moved into the envelope.
    auto summary = "X posts: " + std::to_string(result.posts.size());
    return R::success<XSearchResult>(
        {.tool = tool, .phase = "listed", .data = std::move(result), .summary = summary});
}

MCPToolResult MCPServer::monitorScheduleTool(const Arguments& arguments) const {
    // This tool uses the lenient readers, unlike the Grok and search tools: "fresh" may be sent as
    // "yes" and the stagger as text.
    auto action = parseMonitorScheduleAction(stringValue(arguments.if_contains("action")));
    auto now = backend.now();
    // Listing is the starting point, and only a recognised fire word replaces it. A missing or
    // misspelt action therefore lists the schedule and does not fire monitors.
    MonitorScheduleRequest request =
        MonitorScheduleRequest::make(MonitorScheduleAction::list, defaultModel(), false, 0);
    if (action == MonitorScheduleAction::fireDue)
        request = MonitorScheduleRequest::make(
            MonitorScheduleAction::fireDue,
            stringValue(arguments.if_contains("model")).value_or(defaultModel()),
            boolValue(arguments.if_contains("fresh")).value_or(false),
            staggerSecondsValue(arguments.if_contains("staggerSeconds")));
    auto result = backend.monitors().monitorSchedule(request, now);
    // Delivery belongs to a firing pass only; a listing returns without touching notices, mail or
    // webhooks. It has to come before the result is moved into the envelope below.
    if (action == MonitorScheduleAction::fireDue) {
        // The same road as the other runners' passes: notices, lead e-mails, webhook posts.
        auto defaults = FileUserDefaults::standard(backend.environment());
        CommandLineNotificationCenter center(defaults, backend.environment());
        // The clock is read again because the monitor runs above may have taken a while. The
        // outcome is used only for the log line.
        const auto outcome = LeadDelivery::deliver(
            result, backend, center, defaults, *backend.grok().grokHealthRecord(), backend.now());
        // A pass in which no monitor ran leaves no log line.
        if (!result.runs.empty())
            QYLog::shared().log(backgroundLogCategory, LeadDelivery::summaryLine(result, outcome));
    }
    auto summary = result.message;
    return R::success<MonitorScheduleResult>({.tool = "monitor_schedule",
                                              .phase = "ready",
                                              .data = std::move(result),
                                              .summary = summary});
}

} // namespace quarry
