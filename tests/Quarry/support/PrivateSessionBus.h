#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include <QtCore/QString>

#include "QuarryEngine/Platform/Subprocess.h"

namespace quarry::testing {

// A session bus of the test's own: a dbus-daemon child started through the product's spawn
// helper, which lives as long as this object and is reaped with it. `address` is empty when none
// could be started.
class PrivateSessionBus {
public:
    // `environment` is the daemon's whole environment, which the programs it starts for a name
    // inherit; absent, this process's.
    explicit PrivateSessionBus(
        std::optional<std::map<std::string, std::string>> environment = std::nullopt) {
        Subprocess::Options options;
        options.executable = "dbus-daemon";
        options.environment = std::move(environment);
        options.arguments = {"--session", "--nofork", "--print-address=1"};
        auto spawned = Subprocess::spawn(options);
        if (!spawned.ok()) return;
        daemon_.emplace(std::move(spawned.value()));
        // The address is the first line the daemon prints.
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{daemon_->standardOutput(), POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char buffer[512];
            const auto n = ::read(daemon_->standardOutput(), buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        if (const auto end = out.find('\n'); end != std::string::npos)
            address = QString::fromStdString(out.substr(0, end)).trimmed();
    }
    ~PrivateSessionBus() {
        if (daemon_) daemon_->terminate();
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    QString address;

private:
    std::optional<Subprocess> daemon_;
};

} // namespace quarry::testing
