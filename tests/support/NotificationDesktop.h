#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "QuarryEngine/Platform/Subprocess.h"

namespace quarry::testing {

// The first line a child prints, waited for at most `limit`; none when it ends or the time is up.
inline std::optional<std::string> firstLine(Subprocess& child, std::chrono::seconds limit) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{child.standardOutput(), POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char buffer[512];
        const auto n = ::read(child.standardOutput(), buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    const auto end = out.find('\n');
    if (end == std::string::npos) return std::nullopt;
    return out.substr(0, end);
}

// A session bus of the test's own (a dbus-daemon child) and, on it, the desktop's notification
// server of tests/fakes/notification-server, which logs every call it takes as a JSON line. The
// bus starts no service of this machine's (a notification daemon installed here): it has no
// service folder. Each child lives as long as this object and is reaped with it. `address` is
// empty when no bus could be started; `serve` returns false when the server did not come up.
class NotificationDesktop {
public:
    // A bus on `listen` (a D-Bus address), else on a socket of its own choosing.
    explicit NotificationDesktop(const std::filesystem::path& scratch,
                                 const std::string& listen = {})
        : log_(scratch / "calls.jsonl") {
        const auto config = scratch / "session-bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>"
                              << (listen.empty() ? "unix:tmpdir=/tmp" : listen)
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                 "</busconfig>\n";
        Subprocess::Options options;
        options.executable = "/usr/bin/dbus-daemon";
        options.arguments = {"--config-file=" + config.string(), "--nofork", "--print-address=1"};
        auto spawned = Subprocess::spawn(options);
        if (!spawned.ok()) return;
        bus_.emplace(std::move(spawned.value()));
        address = firstLine(*bus_, std::chrono::seconds(10)).value_or("");
    }
    ~NotificationDesktop() {
        for (auto& server : servers_) server.terminate();
        if (bus_) bus_->terminate();
    }
    NotificationDesktop(const NotificationDesktop&) = delete;
    NotificationDesktop& operator=(const NotificationDesktop&) = delete;

    // Starts a server with `arguments` (see the script's usage) beside any already running.
    bool serve(const std::vector<std::string>& arguments) {
        Subprocess::Options options;
        options.executable = "/usr/bin/python3";
        options.arguments = {std::string(QUARRY_SOURCE_DIR) +
                                 "/tests/fakes/notification-server/notification_server.py",
                             "--log", log_.string()};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = std::map<std::string, std::string>{
            {"DBUS_SESSION_BUS_ADDRESS", address}, {"PATH", "/usr/bin:/bin"}};
        auto spawned = Subprocess::spawn(options);
        if (!spawned.ok()) return false;
        servers_.push_back(std::move(spawned.value()));
        return firstLine(servers_.back(), std::chrono::seconds(30)) == "ready";
    }

    // Ends every server; the bus stays.
    void stopServers() {
        for (auto& server : servers_) server.terminate();
        servers_.clear();
    }

    // The calls taken so far, each {"method": …, "args": [[signature, value], …]}.
    std::vector<boost::json::value> calls() const {
        std::vector<boost::json::value> out;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) out.push_back(boost::json::parse(line));
        return out;
    }
    void forgetCalls() const { std::filesystem::remove(log_); }

    std::string address;

private:
    std::filesystem::path log_;
    std::optional<Subprocess> bus_;
    std::vector<Subprocess> servers_;
};

} // namespace quarry::testing
