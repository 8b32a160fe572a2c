#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "QuarryEngine/Grok/Channel.h"

namespace quarry {

// The lines an ACP agent writes, in order; the stream ends when the agent goes away.
using ACPLineChannel = Channel<std::string>;

// The line transport under an ACP conversation. Shared by a warm worker and its session.
class ACPTransport {
public:
    virtual ~ACPTransport() = default;

    // Writes one line as given (the caller ends it with "\n"); a line the agent can no longer
    // take is lost, never reported.
    virtual void send(std::string_view line) = 0;
    // The same stream on every call, meant for one reader.
    virtual std::shared_ptr<ACPLineChannel> inboundLines() = 0;
    // Asks the agent to end and ends the inbound stream; returns at once. Harmless when repeated.
    virtual void terminate() = 0;
    // Waits until the agent process is gone and reaped, for at most `limit`; true when it is.
    virtual bool waitUntilEnded(std::chrono::milliseconds limit) = 0;
};

} // namespace quarry
