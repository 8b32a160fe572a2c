#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "QuarryCore/Agent/AgentEmptyData.h"
#include "QuarryCore/Agent/AgentEnvelope.h"
#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Codec.h"
#include "QuarryCore/JSON/CompactWriter.h"
#include "QuarryCore/JSON/PieceWriter.h"
#include "cli/MCP/MCPToolResult.h"

namespace quarry::MCPAgentResponse {

// Appends the envelope as structured content (`,"structuredContent":` and the envelope): its
// shared JSON text read back and written compactly, in one pass. "{}" when the envelope has no
// JSON text; nothing when its text would not read back as an object or array.
template <class T> void appendStructuredContent(std::string& out, const T& envelope) noexcept {
    const std::size_t start = out.size();
    out += R"(,"structuredContent":)";
    const std::size_t body = out.size();
    try {
        bool readable = false;
        {
            json::CompactWriter writer(out);
            json::encodeValue(writer, envelope);
            readable = !writer.unreadable();
        }
        if (readable && out.size() > body && (out[body] == '{' || out[body] == '[')) return;
        out.resize(start);
    } catch (...) {
        out.resize(body);
        out += "{}";
    }
}

// The tool result: one text item, the envelope as structured content, and `isError` only on
// failure.
template <class T>
MCPToolResult toolResult(const std::string& text, const T& envelope, bool isError) {
    MCPToolResult out;
    // Room for most results at once, rather than growing by halves.
    out.json.reserve(4096);
    out.json = R"({"content":[{"type":"text","text":)";
    json::appendCompactQuoted(out.json, text);
    out.json += "}]";
    if (isError) out.json += R"(,"isError":true)";
    appendStructuredContent(out.json, envelope);
    out.json += '}';
    return out;
}

// "contract:" and the contract version.
std::string sourceVersionId();

// Whether the tool's catalogue profile says a repeat is harmless; false for an unknown name.
bool safeToRetryByDefault(const std::string& tool);

// The check a usage failure carries: the error's code and message, failed and blocking.
AgentCheck blockingCheck(const ErrorEnvelope& error);

template <class T> struct Success {
    std::string tool;
    std::string phase;
    T data;
    std::string summary;
    std::vector<SuggestedAction> nextOps = {};
    // Absent: the catalogue profile's default.
    std::optional<bool> safeToRetry = {};
    std::vector<AgentChangedObject> changed = {};
    std::vector<AgentReceipt> receipts = {};
    std::vector<std::string> warnings = {};
};

template <class T> AgentEnvelope<T> successEnvelope(Success<T> in) {
    return AgentEnvelope<T>::make(
        {.ok = true,
         .tool = in.tool,
         .envelopeVersion = 1,
         .phase = in.phase,
         .sourceVersionId = sourceVersionId(),
         .changed = std::move(in.changed),
         .data = std::move(in.data),
         .warnings = std::move(in.warnings),
         .nextOps = std::move(in.nextOps),
         .receipts = std::move(in.receipts),
         .retryable = false,
         .safeToRetry = in.safeToRetry.value_or(safeToRetryByDefault(in.tool))});
}

template <class T> MCPToolResult success(Success<T> in) {
    auto summary = in.summary;
    return toolResult(summary, successEnvelope(std::move(in)), false);
}

// The result `success` gives for `in`, whose data's compact text is `before`, the bytes of
// `file` from its start, then `after`: the rest is written around them, and the file is the
// middle of the result, never held. Absent when the envelope's text has no form that reads back.
template <class T>
std::optional<MCPToolResult> successAround(Success<T> in, std::shared_ptr<std::FILE> file,
                                           std::string_view before = {},
                                           std::string_view after = {}) {
    MCPToolResult out;
    out.json = R"({"content":[{"type":"text","text":)";
    json::appendCompactQuoted(out.json, in.summary);
    out.json += "}]";
    out.json += R"(,"structuredContent":)";
    std::optional<std::pair<std::string, std::string>> around;
    try {
        around = json::compactTextAround<&AgentEnvelope<T>::data>(successEnvelope(std::move(in)));
    } catch (...) {
        return std::nullopt;
    }
    if (!around) return std::nullopt;
    out.json += around->first;
    out.json += before;
    out.after = std::string(after) + around->second + "}";
    out.file = std::move(file);
    return out;
}

// A failure: `data` is the result record that carries the error, or empty; `withCheck` adds the
// one blocking check of a usage failure.
template <class T>
MCPToolResult failure(const std::string& tool, const ErrorEnvelope& error, std::optional<T> data,
                      bool withCheck, std::vector<SuggestedAction> suggested = {}) {
    std::vector<AgentCheck> checks;
    if (withCheck) checks.push_back(blockingCheck(error));
    auto envelope = AgentEnvelope<T>::make({.ok = false,
                                            .tool = tool,
                                            .envelopeVersion = 1,
                                            .phase = std::string("failed"),
                                            .sourceVersionId = sourceVersionId(),
                                            .data = std::move(data),
                                            .checks = std::move(checks),
                                            .safeToRetry = false,
                                            .error = error,
                                            .suggestedActions = std::move(suggested)});
    return toolResult(error.code + ": " + error.message, envelope, true);
}

inline MCPToolResult failure(const std::string& tool, const ErrorEnvelope& error,
                             bool withCheck = false) {
    return failure<AgentEmptyData>(tool, error, AgentEmptyData{}, withCheck);
}

} // namespace quarry::MCPAgentResponse
