#pragma once

#include <string>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "QuarryCore/Agent/AgentEmptyData.h"
#include "QuarryCore/Agent/AgentEnvelope.h"
#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/CoreJSON.h"

namespace quarry::MCPAgentResponse {

// The tool result: one text item, the envelope as structured content (left out when it does not
// parse as JSON) and `isError` only on failure.
boost::json::object payload(const std::string& text, const std::string& structured, bool isError);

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

template <class T> boost::json::object success(Success<T> in) {
    auto envelope = AgentEnvelope<T>::make(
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
    return payload(in.summary, CoreJSON::string(envelope), false);
}

// A failure: `data` is the result record that carries the error, or empty; `withCheck` adds the
// one blocking check of a usage failure.
template <class T>
boost::json::object failure(const std::string& tool, const ErrorEnvelope& error,
                            std::optional<T> data, bool withCheck,
                            std::vector<SuggestedAction> suggested = {}) {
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
    return payload(error.code + ": " + error.message, CoreJSON::string(envelope), true);
}

inline boost::json::object failure(const std::string& tool, const ErrorEnvelope& error,
                                   bool withCheck = false) {
    return failure<AgentEmptyData>(tool, error, AgentEmptyData{}, withCheck);
}

} // namespace quarry::MCPAgentResponse
