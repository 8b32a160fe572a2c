#include "cli/MCP/MCPServer.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>

#include <unistd.h>

#include <boost/json/serialize.hpp>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Contracts/ErrorExplainResult.h"
#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryCore/Text/Text.h"
#include "cli/MCP/MCPAgentResponse.h"
#include "cli/MCP/MCPToolHelpers.h"
#include "cli/ProcessInterrupt.h"

namespace quarry {

namespace R = MCPAgentResponse;
using namespace Text;

namespace {

using MCPToolHelpers::member;

} // namespace

void MCPServer::serve() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    while (!interrupt.stop_requested()) {
        ProcessInterrupt::setIdle(true);
        auto frame = reader->next();
        ProcessInterrupt::setIdle(false);
        if (!frame || interrupt.stop_requested()) break;
        handleFrame(*frame);
    }
}

void MCPServer::handleFrame(const std::string& frame) {
    boost::json::value message;
    try {
        message = json::parse(frame);
    } catch (...) {
        return;
    }
    if (!message.is_object()) return;
    const auto& request = message.get_object();
    std::optional<boost::json::value> id;
    if (auto* v = request.if_contains("id")) id = *v;
    auto* method = request.if_contains("method");
    if (!method || !method->is_string()) return;
    boost::json::object params;
    if (auto* p = request.if_contains("params"); p && p->is_object()) params = p->get_object();
    const std::string name(method->get_string());
    if (name == "initialize") {
        respond(id, {{"protocolVersion", "2024-11-05"},
                     {"serverInfo", {{"name", "quarry"}, {"version", "0.1"}}},
                     {"capabilities", {{"tools", boost::json::object{}}}}});
    } else if (name == "tools/list") {
        // The catalogue is fixed for the life of the process: its list is written once.
        static const std::string tools = [] {
            boost::json::array list;
            for (auto& definition : ContractRegistry::mcpToolDefinitions())
                list.push_back(std::move(definition));
            return boost::json::serialize(boost::json::object{{"tools", std::move(list)}});
        }();
        respondSerialized(id, tools);
    } else if (name == "tools/call") {
        handleCall(id, params);
    } else if (name == "notifications/initialized" || name == "ping") {
        if (id) respond(id, {});
    } else if (id) {
        respondError(id, -32601, "method not found: " + name);
    }
}

void MCPServer::respond(const std::optional<boost::json::value>& id,
                        boost::json::object result) const {
    boost::json::object out{{"jsonrpc", "2.0"}};
    if (id) out["id"] = *id;
    out["result"] = std::move(result);
    write(out);
}

void MCPServer::respondSerialized(const std::optional<boost::json::value>& id,
                                  const std::string& result) const {
    // The same bytes `respond` writes, with the result's text spliced in.
    std::string body = R"({"jsonrpc":"2.0")";
    if (id) body += R"(,"id":)" + boost::json::serialize(*id);
    body += R"(,"result":)" + result + "}";
    writeBody(std::move(body));
}

void MCPServer::respondError(const std::optional<boost::json::value>& id, std::int64_t code,
                             const std::string& message) const {
    boost::json::object out{{"jsonrpc", "2.0"}};
    if (id) out["id"] = *id;
    out["error"] = {{"code", code}, {"message", message}};
    write(out);
}

void MCPServer::write(const boost::json::object& message) const {
    std::string body;
    try {
        body = boost::json::serialize(message);
    } catch (...) {
        return;
    }
    writeBody(std::move(body));
}

void MCPServer::writeBody(std::string body) const {
    std::string bytes;
    if (reader && reader->framing() == FrameReader::Framing::contentLength) {
        bytes = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    } else {
        bytes = std::move(body);
        bytes += '\n';
    }
    // One write call; a short write (a full pipe) goes on with the rest.
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(outputFd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
    ::fdatasync(outputFd);
}

// ---- dispatch --------------------------------------------------------------------------------

void MCPServer::handleCall(const std::optional<boost::json::value>& id,
                           const boost::json::object& params) {
    std::string name;
    if (auto* n = params.if_contains("name"); n && n->is_string()) name = n->get_string();
    Arguments arguments;
    if (auto* a = params.if_contains("arguments"); a && a->is_object()) arguments = a->get_object();

    using Handler = std::function<boost::json::object(const MCPServer&, const Arguments&)>;
    static const std::vector<std::pair<std::string, Handler>> table = {
        {"mcp_hello", [](const MCPServer& s, const Arguments&) { return s.mcpHello(); }},
        {"doctor", [](const MCPServer& s, const Arguments& a) { return s.doctorToolResult(a); }},
        {"context", [](const MCPServer& s, const Arguments& a) { return s.contextToolResult(a); }},
        {"error_explain", [](const MCPServer& s, const Arguments& a) { return s.errorExplain(a); }},
        {"help", [](const MCPServer& s, const Arguments& a) { return s.helpToolResult(a); }},
        {"grok_ask", [](const MCPServer& s, const Arguments& a) { return s.grokAsk(a); }},
        {"x_search", [](const MCPServer& s, const Arguments& a) { return s.xSearch(a); }},
        {"monitor_draft", [](const MCPServer& s, const Arguments& a) { return s.monitorDraft(a); }},
        {"monitor_create",
         [](const MCPServer& s, const Arguments& a) { return s.monitorCreateToolResult(a); }},
        {"monitor_get",
         [](const MCPServer& s, const Arguments& a) { return s.monitorGetToolResult(a); }},
        {"audit", [](const MCPServer& s, const Arguments& a) { return s.auditToolResult(a); }},
        {"monitor_delete",
         [](const MCPServer& s, const Arguments& a) { return s.monitorDelete(a); }},
        {"monitor_run", [](const MCPServer& s, const Arguments& a) { return s.monitorRun(a); }},
        {"monitor_schedule",
         [](const MCPServer& s, const Arguments& a) { return s.monitorScheduleTool(a); }},
        {"monitor_feed",
         [](const MCPServer& s, const Arguments& a) { return s.monitorFeedToolResult(a); }},
        {"monitor_post",
         [](const MCPServer& s, const Arguments& a) { return s.monitorPostToolResult(a); }},
        {"lead_inbox",
         [](const MCPServer& s, const Arguments& a) { return s.leadInboxToolResult(a); }},
        {"lead_get", [](const MCPServer& s, const Arguments& a) { return s.leadGet(a); }},
        {"lead_update",
         [](const MCPServer& s, const Arguments& a) { return s.leadUpdateToolResult(a); }},
        {"reply_draft", [](const MCPServer& s, const Arguments& a) { return s.replyDraft(a); }},
        {"reply_commit",
         [](const MCPServer& s, const Arguments& a) { return s.replyCommitToolResult(a); }},
        {"lead_account",
         [](const MCPServer& s, const Arguments& a) { return s.leadAccountToolResult(a); }},
        {"voice", [](const MCPServer& s, const Arguments& a) { return s.voiceToolResult(a); }},
        {"voice_bootstrap",
         [](const MCPServer& s, const Arguments& a) { return s.voiceBootstrap(a); }},
    };
    for (const auto& [tool, handler] : table) {
        if (tool != name) continue;
        // A fault inside one call (a record that does not decode, say) fails that call; the
        // server goes on with the next.
        try {
            respond(id, handler(*this, arguments));
        } catch (const std::exception& e) {
            respondError(id, -32603, name + " failed: " + e.what());
        } catch (...) {
            respondError(id, -32603, name + " failed.");
        }
        return;
    }
    respondError(id, -32602, "unknown tool: " + name);
}

boost::json::object MCPServer::callToolForReplay(const std::string& name,
                                                 const Arguments& arguments) {
    if (name == "monitor_draft") return monitorDraft(arguments);
    if (name == "monitor_create") return monitorCreateToolResult(arguments);
    if (name == "monitor_get") return monitorGetToolResult(arguments);
    if (name == "mcp_hello") return mcpHello();
    if (name == "context") return contextToolResult(arguments);
    if (name == "help") return helpToolResult(arguments);
    if (name == "monitor_run") return monitorRun(arguments);
    if (name == "monitor_feed") return monitorFeedToolResult(arguments);
    if (name == "monitor_post") return monitorPostToolResult(arguments);
    return R::failure(name, ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR",
                                                       "Replay does not support tool: " + name));
}

// ---- error_explain ---------------------------------------------------------------------------

boost::json::object MCPServer::errorExplain(const Arguments& arguments) const {
    const std::string tool = "error_explain";
    auto* raw = member(arguments, "code");
    std::string code;
    if (raw && raw->is_string()) code = trimWhitespaceAndNewlines(raw->get_string());
    if (code.empty())
        return R::failure(tool, ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", "code required"));
    auto row = ContractRegistry::error(code);
    if (!row)
        return R::failure(
            tool, ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", "Unknown error code: " + code));
    auto result = ErrorExplainResult::make(*row);
    std::string summary = code + ": " + result.messageTemplate;
    return R::success<ErrorExplainResult>(
        {.tool = tool, .phase = "ready", .data = std::move(result), .summary = summary});
}

} // namespace quarry
