/*
 * Renders an ACPError as one line of text: agent errors show code and message, time-outs the
 * method, and the other kinds a fixed sentence.
 */
#include "QuarryEngine/Grok/ACPError.h"

namespace quarry {

std::string ACPError::description() const {
    switch (kind) {
    case Kind::agentError:
        return "ACP agent error " + std::to_string(code) + ": " + detail;
    case Kind::requestTimedOut:
        return "ACP request timed out: " + detail;
    case Kind::noSession:
        return "ACP session was not established";
    case Kind::disconnected:
        return "ACP worker disconnected";
    case Kind::turnInFlight:
        return "ACP worker already has a turn in flight";
    }
    // Reached only if kind holds a value outside the enumerators, since each of them returns
    // above.
    return "ACP worker disconnected";
}

} // namespace quarry
