#include "Quarry/Platform/NotificationBus.h"

#include <sys/stat.h>

#include <optional>
#include <string>

namespace quarry::NotificationBus {

namespace {

// The bus's address as the environment gives it, or the runtime folder's socket as libdbus
// would find it.
std::optional<std::string> address(const QuarryEnvironment& environment) {
    if (auto given = environment.nonEmpty("DBUS_SESSION_BUS_ADDRESS")) return given;
    const auto runtime = environment.nonEmpty("XDG_RUNTIME_DIR");
    if (!runtime) return std::nullopt;
    struct ::stat st {};
    const std::string socket = *runtime + "/bus";
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
    return "unix:path=" + socket;
}

} // namespace

bool announced(const QuarryEnvironment& environment) {
    return address(environment).has_value();
}

std::optional<QDBusConnection> connection(const QuarryEnvironment& environment) {
    const auto where = address(environment);
    if (!where) return std::nullopt;
    const auto text = QString::fromStdString(*where);
    // Named by its address, so that one bus is connected once and another gets its own.
    return QDBusConnection::connectToBus(text, QStringLiteral("quarry-session ") + text);
}

} // namespace quarry::NotificationBus
