#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "QuarryCore/Error/Result.h"

namespace quarry {

// What can go wrong in an ACP conversation with a Grok agent.
struct ACPError {
    enum class Kind { agentError, requestTimedOut, noSession, disconnected, turnInFlight };

    Kind kind = Kind::disconnected;
    // agentError: the agent's JSON-RPC error code.
    std::int64_t code = 0;
    // agentError: the agent's message; requestTimedOut: the method that went unanswered.
    std::string detail;

    static ACPError agentError(std::int64_t code, std::string message) {
        return {Kind::agentError, code, std::move(message)};
    }
    static ACPError requestTimedOut(std::string method) {
        return {Kind::requestTimedOut, 0, std::move(method)};
    }
    static ACPError noSession() { return {Kind::noSession, 0, {}}; }
    static ACPError disconnected() { return {Kind::disconnected, 0, {}}; }
    static ACPError turnInFlight() { return {Kind::turnInFlight, 0, {}}; }

    // "ACP agent error -32603: Internal error", "ACP request timed out: initialize", ...
    std::string description() const;
    // The agent can no longer be trusted: a worker that meets this error is given up.
    bool condemnsWorker() const {
        return kind == Kind::requestTimedOut || kind == Kind::noSession ||
               kind == Kind::disconnected;
    }

    bool operator==(const ACPError&) const = default;
};

} // namespace quarry
