#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "QuarryCore/ACP/ACP.h"
#include "QuarryEngine/Grok/ACPError.h"
#include "QuarryEngine/Grok/ACPTransport.h"
#include "QuarryEngine/Grok/ACPTurnStream.h"
#include "QuarryEngine/Grok/GrokToolApproval.h"

namespace quarry {

// One Agent Client Protocol conversation with one agent over one transport: the handshake, the
// agent's session, prompt turns streamed as events, answers to the agent's own requests, and a
// time limit on every request and every turn. Once the agent has gone away (or after shutdown())
// the session stays disconnected: everything in flight fails, and every later request or turn
// fails at once with `disconnected`. Safe to use from several threads; no lock is held while a
// request waits for its answer, so the reader can always hand answers in.
class ACPSession {
public:
    struct Options {
        // How long "initialize" and "session/new" wait for their answers.
        std::chrono::nanoseconds requestTimeout = std::chrono::seconds(30);
        // How long a prompt turn may run; it then ends with `requestTimedOut` of
        // "session/prompt". Absent: no limit.
        std::optional<std::chrono::nanoseconds> turnTimeout;
        // Which permission requests are granted (the allow choice); the others are refused.
        GrokToolApproval permissions = GrokToolApproval::approveAll;
    };

    ACPSession(std::shared_ptr<ACPTransport> transport, Options options);
    // Stops the reader and fails everything in flight.
    ~ACPSession();
    ACPSession(const ACPSession&) = delete;
    ACPSession& operator=(const ACPSession&) = delete;

    // "initialize", then "session/new" in `cwd`. A second call returns at once, also while the
    // first still waits; a failed start is not retried.
    Result<void, ACPError> start(std::string_view cwd);
    // A fresh agent session on the same agent ("session/new"), or start() on a session not yet
    // started.
    Result<void, ACPError> startNewConversation(std::string_view cwd);
    std::optional<std::string> currentSessionId() const;
    // Starts a turn and returns its events at once.
    ACPTurnStream prompt(std::string_view text);
    // Stops reading; everything in flight fails with `disconnected`. The transport is left as is.
    void shutdown();
    bool isDisconnected() const;

    // The title and status of a tool call, trimmed, joined with " · "; empty when both are.
    static std::string toolLabel(const std::optional<std::string>& title,
                                 const std::optional<std::string>& status);

private:
    struct Core;

    std::shared_ptr<Core> core_;
    std::jthread reader_;
};

} // namespace quarry
