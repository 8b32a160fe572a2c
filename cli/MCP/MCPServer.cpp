#include "cli/MCP/MCPServer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Contracts/ErrorExplainResult.h"
#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Platform/ProcessInterrupt.h"
#include "cli/MCP/MCPAgentResponse.h"
#include "cli/MCP/MCPToolHelpers.h"

namespace quarry {

namespace R = MCPAgentResponse;
using namespace Text;

namespace {

using MCPToolHelpers::member;

// The text of the top-level member `key` of a JSON object text when it is a number: the digits
// the client wrote. None when it is not found as written (an escaped key, say).
std::optional<std::string_view> topLevelNumber(std::string_view text, std::string_view key) {
    int depth = 0;
    bool keyExpected = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t start = ++i;
            while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            if (i >= text.size()) return std::nullopt;
            if (depth != 1 || !keyExpected || text.substr(start, i - start) != key) {
                keyExpected = false;
                continue;
            }
            std::size_t at = i + 1;
            while (at < text.size() &&
                   (text[at] == ':' || std::isspace(static_cast<unsigned char>(text[at]))))
                ++at;
            std::size_t end = at;
            while (end < text.size() &&
                   (std::isdigit(static_cast<unsigned char>(text[end])) ||
                    std::string_view("+-.eE").find(text[end]) != std::string_view::npos))
                ++end;
            if (end == at) return std::nullopt;
            return text.substr(at, end - at);
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        if (c == '{' || c == ',')
            keyExpected = true;
        else if (!std::isspace(static_cast<unsigned char>(c)))
            keyExpected = false;
    }
    return std::nullopt;
}

// The id as its reply writes it. A number that is not an exact integer here (2^70, 1.5) is
// echoed in the client's own digits: read back as a double it would come out rounded.
std::string idText(const boost::json::value& id, std::string_view frame) {
    if (id.is_int64()) {
        char digits[24];
        return {digits, std::to_chars(digits, digits + sizeof digits, id.get_int64()).ptr};
    }
    if (id.is_double())
        if (auto written = topLevelNumber(frame, "id")) return std::string(*written);
    return boost::json::serialize(id);
}

// The id of a request read from the first bytes of its text, as its reply writes it: none when
// those bytes do not hold the top-level "id" whole (it comes after them, or is not there).
std::optional<std::string> idOfHead(std::string_view head) {
    int depth = 0;
    bool keyExpected = false;
    for (std::size_t i = 0; i < head.size(); ++i) {
        const char c = head[i];
        if (c == '"') {
            const std::size_t start = ++i;
            while (i < head.size() && head[i] != '"') i += head[i] == '\\' ? 2 : 1;
            if (i >= head.size()) return std::nullopt;
            if (depth != 1 || !keyExpected || head.substr(start, i - start) != "id") {
                keyExpected = false;
                continue;
            }
            std::size_t at = i + 1;
            while (at < head.size() &&
                   (head[at] == ':' || std::isspace(static_cast<unsigned char>(head[at]))))
                ++at;
            // The value ends where the object goes on; one cut short by the head is not read.
            std::size_t end = at;
            if (end < head.size() && head[end] == '"') {
                for (++end; end < head.size() && head[end] != '"';)
                    end += head[end] == '\\' ? 2 : 1;
                if (end >= head.size()) return std::nullopt;
                ++end;
            } else {
                while (end < head.size() && head[end] != ',' && head[end] != '}' &&
                       !std::isspace(static_cast<unsigned char>(head[end])))
                    ++end;
                if (end >= head.size()) return std::nullopt;
            }
            boost::system::error_code ec;
            const auto value = boost::json::parse(head.substr(at, end - at), ec);
            if (ec || !(value.is_string() || value.is_number() || value.is_null()))
                return std::nullopt;
            return idText(value, head);
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        if (c == '{' || c == ',')
            keyExpected = true;
        else if (!std::isspace(static_cast<unsigned char>(c)))
            keyExpected = false;
    }
    return std::nullopt;
}

} // namespace

void MCPServer::serve() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    while (!interrupt.stop_requested()) {
        ProcessInterrupt::setIdle(true);
        auto frame = reader->read();
        ProcessInterrupt::setIdle(false);
        if (!frame || interrupt.stop_requested()) break;
        if (frame->oversized)
            // Answered at once, so that the client does not wait for its own time-out.
            respondError(idOfHead(frame->text).value_or("null"), -32600,
                         "The message is larger than the limit of " +
                             std::to_string(reader->maxFrameBytes()) + " bytes and was not read.");
        else
            handleFrame(frame->text);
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
    std::optional<std::string> id;
    if (auto* v = request.if_contains("id")) id = idText(*v, frame);
    auto* method = request.if_contains("method");
    if (!method || !method->is_string()) return;
    static const boost::json::object noParams;
    const boost::json::object* params = &noParams;
    if (auto* p = request.if_contains("params"); p && p->is_object()) params = &p->get_object();
    const std::string_view name = method->get_string();
    if (name == "initialize") {
        respond(
            id,
            R"({"protocolVersion":"2024-11-05","serverInfo":{"name":"quarry","version":"0.1"},"capabilities":{"tools":{}}})");
    } else if (name == "tools/list") {
        // The catalogue is fixed for the life of the process: its list is written once.
        static const std::string tools = [] {
            boost::json::array list;
            for (auto& definition : ContractRegistry::mcpToolDefinitions())
                list.push_back(std::move(definition));
            return boost::json::serialize(boost::json::object{{"tools", std::move(list)}});
        }();
        respond(id, tools);
    } else if (name == "tools/call") {
        handleCall(id, *params);
    } else if (name == "notifications/initialized" || name == "ping") {
        if (id) respond(id, "{}");
    } else if (id) {
        respondError(id, -32601, "method not found: " + std::string(name));
    }
}

namespace {

// What every reply begins with, up to the place of its result or error.
std::string replyHead(const std::optional<std::string>& id, std::string_view member) {
    std::string head;
    head.reserve(64);
    head = R"({"jsonrpc":"2.0")";
    if (id) {
        head += R"(,"id":)";
        head += *id;
    }
    head += ",\"";
    head += member;
    head += "\":";
    return head;
}

} // namespace

void MCPServer::respond(const std::optional<std::string>& id, std::string_view result) const {
    writeReply(replyHead(id, "result"), result);
}

void MCPServer::respondError(const std::optional<std::string>& id, std::int64_t code,
                             const std::string& message) const {
    std::string error;
    try {
        error = boost::json::serialize(boost::json::object{{"code", code}, {"message", message}});
    } catch (...) {
        return;
    }
    writeReply(replyHead(id, "error"), error);
}

namespace {

// Writes the parts whole, going on after a short write (a full pipe); false when the output
// fails.
bool writeAll(int fd, iovec* next, int left) {
    while (left > 0) {
        ssize_t n = ::writev(fd, next, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        auto done = static_cast<std::size_t>(n);
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return true;
}

} // namespace

void MCPServer::writeReply(std::string head, std::string_view result) const {
    const bool headers = reader && reader->framing() == FrameReader::Framing::contentLength;
    const std::string_view tail = headers ? "}" : "}\n";
    if (headers)
        head.insert(0, "Content-Length: " +
                           std::to_string(head.size() + result.size() + tail.size()) + "\r\n\r\n");
    // The parts go out together without being copied into one text.
    iovec parts[3] = {{head.data(), head.size()},
                      {const_cast<char*>(result.data()), result.size()},
                      {const_cast<char*>(tail.data()), tail.size()}};
    writeAll(outputFd, parts, 3);
}

void MCPServer::respondResult(const std::optional<std::string>& id,
                              const MCPToolResult& result) const {
    if (!result.file) {
        respond(id, result.json);
        return;
    }
    std::FILE* file = result.file.get();
    if (std::fseek(file, 0, SEEK_END) != 0) {
        respondError(id, -32603, "The result kept aside could not be read.");
        return;
    }
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        respondError(id, -32603, "The result kept aside could not be read.");
        return;
    }
    const bool headers = reader && reader->framing() == FrameReader::Framing::contentLength;
    std::string head = replyHead(id, "result") + result.json;
    std::string tail = result.after + (headers ? "}" : "}\n");
    if (headers)
        head.insert(0,
                    "Content-Length: " +
                        std::to_string(head.size() + static_cast<std::size_t>(size) + tail.size()) +
                        "\r\n\r\n");
    iovec start{head.data(), head.size()};
    if (!writeAll(outputFd, &start, 1)) return;
    // The file's bytes as they are read; with a length announced, a file that reads short is
    // made up with blanks so that the next reply is still found.
    std::vector<char> buffer(std::size_t{1} << 16);
    std::size_t left = static_cast<std::size_t>(size);
    while (left > 0) {
        std::size_t n = std::fread(buffer.data(), 1, std::min(left, buffer.size()), file);
        if (n == 0) {
            if (!headers) break;
            n = std::min(left, buffer.size());
            std::fill_n(buffer.begin(), n, ' ');
        }
        iovec piece{buffer.data(), n};
        if (!writeAll(outputFd, &piece, 1)) return;
        left -= n;
    }
    iovec end{tail.data(), tail.size()};
    writeAll(outputFd, &end, 1);
}

// ---- dispatch --------------------------------------------------------------------------------

namespace {

// The tools that only read the lead store: over a store that cannot be read they answer its
// cause, never an empty answer. A write answers its own failure; a scheduled pass says itself
// what keeps it from running.
bool readsLeadStore(std::string_view tool) {
    return tool == "monitor_get" || tool == "monitor_feed" || tool == "monitor_post" ||
           tool == "lead_inbox" || tool == "lead_get";
}

} // namespace

void MCPServer::handleCall(const std::optional<std::string>& id,
                           const boost::json::object& params) {
    std::string name;
    if (auto* n = params.if_contains("name"); n && n->is_string()) name = n->get_string();
    static const Arguments noArguments;
    const Arguments* arguments = &noArguments;
    if (auto* a = params.if_contains("arguments"); a && a->is_object())
        arguments = &a->get_object();

    for (const auto& row : toolRows()) {
        if (row.name != name) continue;
        // A fault inside one call (a record that does not decode, say) fails that call; the
        // server goes on with the next.
        try {
            // A store that cannot be read answers its cause, never an empty list.
            if (readsLeadStore(name))
                if (auto failure = backend.monitors().leadStoreReadFailure())
                    return respondResult(id, R::failure(name, *failure));
            respondResult(id, row.answer(*this, *arguments));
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
    for (const auto& row : toolRows())
        if (row.name == name && row.replay == MCPToolRow::Replay::yes)
            return row.answer(*this, arguments).object();
    return R::failure(name, ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR",
                                                       "Replay does not support tool: " + name))
        .object();
}

std::span<const MCPToolRow> MCPServer::toolRows() {
    using A = const Arguments&;
    using S = const MCPServer&;
    constexpr auto yes = MCPToolRow::Replay::yes;
    static constexpr MCPToolRow rows[] = {
        {"mcp_hello", [](S s, A) { return s.mcpHello(); }, yes},
        {"doctor", [](S s, A a) { return s.doctorToolResult(a); }},
        {"context", [](S s, A a) { return s.contextToolResult(a); }, yes},
        {"error_explain", [](S s, A a) { return s.errorExplain(a); }},
        {"help", [](S s, A a) { return s.helpToolResult(a); }, yes},
        {"grok_ask", [](S s, A a) { return s.grokAsk(a); }},
        {"x_search", [](S s, A a) { return s.xSearch(a); }},
        {"monitor_draft", [](S s, A a) { return s.monitorDraft(a); }, yes},
        {"monitor_create", [](S s, A a) { return s.monitorCreateToolResult(a); }, yes},
        {"monitor_get", [](S s, A a) { return s.monitorGetToolResult(a); }, yes},
        {"audit", [](S s, A a) { return s.auditToolResult(a); }},
        {"monitor_delete", [](S s, A a) { return s.monitorDelete(a); }},
        {"monitor_run", [](S s, A a) { return s.monitorRun(a); }, yes},
        {"monitor_schedule", [](S s, A a) { return s.monitorScheduleTool(a); }},
        {"monitor_feed", [](S s, A a) { return s.monitorFeedToolResult(a); }, yes},
        {"monitor_post", [](S s, A a) { return s.monitorPostToolResult(a); }, yes},
        {"lead_inbox", [](S s, A a) { return s.leadInboxToolResult(a); }},
        {"lead_get", [](S s, A a) { return s.leadGet(a); }},
        {"lead_update", [](S s, A a) { return s.leadUpdateToolResult(a); }},
        {"reply_draft", [](S s, A a) { return s.replyDraft(a); }},
        {"reply_commit", [](S s, A a) { return s.replyCommitToolResult(a); }},
        {"lead_account", [](S s, A a) { return s.leadAccountToolResult(a); }},
        {"voice", [](S s, A a) { return s.voiceToolResult(a); }},
        {"voice_bootstrap", [](S s, A a) { return s.voiceBootstrap(a); }},
    };
    return rows;
}

// ---- error_explain ---------------------------------------------------------------------------

MCPToolResult MCPServer::errorExplain(const Arguments& arguments) const {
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
