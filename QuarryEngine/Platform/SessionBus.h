#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"

// sd-bus's own connection type, only ever handled through a pointer.
struct sd_bus;

namespace quarry {

// A client connection to the user's session bus through sd-bus. libsystemd, which every systemd
// system has, is loaded on the first connection rather than linked: most commands never touch
// the bus, and loading it with the libraries it needs would slow every start. A connection is
// used by one thread at a time.
class SessionBus {
public:
    // A value of a hint dictionary (a{sv}): text or a byte.
    using HintValue = std::variant<std::string, std::uint8_t>;
    using Hints = std::vector<std::pair<std::string, HintValue>>;
    // An argument of a call, as D-Bus types it: s, u, i, as or a{sv}.
    using Argument =
        std::variant<std::string, std::uint32_t, std::int32_t, std::vector<std::string>, Hints>;
    // A value of a reply of the types read here (s, u, as); others are skipped.
    using Value = std::variant<std::string, std::uint32_t, std::vector<std::string>>;

    struct Method {
        std::string destination;
        std::string path;
        std::string interface;
        std::string member;
    };

    struct Reply {
        std::vector<Value> values;
        // Why the call failed: the D-Bus error's name and message, or the local reason.
        std::optional<std::string> error;
        // The D-Bus name of the error the peer or the bus answered with.
        std::optional<std::string> errorName;
        // No answer came within the call's time.
        bool timedOut = false;

        bool ok() const { return !error; }
        // The first value, when it is text.
        std::optional<std::string> firstString() const;
    };

    // The bus the environment names: DBUS_SESSION_BUS_ADDRESS, else the "bus" socket in the
    // user's runtime folder when there is one; none without either.
    static std::optional<std::string> address(const QuarryEnvironment& environment);

    // Connects to the environment's session bus; the reason, in a line, when it cannot. A peer
    // that does not finish the handshake is given up after `timeout`.
    static std::variant<SessionBus, std::string> connect(const QuarryEnvironment& environment,
                                                         std::chrono::milliseconds timeout);

    // Calls `method` and waits for its answer at most `timeout`. A destination without an owner
    // is started by the bus when it can start one.
    Reply call(const Method& method, const std::vector<Argument>& arguments,
               std::chrono::milliseconds timeout);

private:
    struct Close {
        void operator()(sd_bus* bus) const;
    };
    explicit SessionBus(sd_bus* bus) : bus_(bus) {}

    std::unique_ptr<sd_bus, Close> bus_;
};

} // namespace quarry
