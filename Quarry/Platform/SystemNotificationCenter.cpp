#include "Quarry/Platform/SystemNotificationCenter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace quarry {

namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* objectPath = "/org/freedesktop/Notifications";
// A missing server must not hold up a pass.
constexpr int callTimeoutMs = 3000;

// A session bus is announced by its address, or by the socket in the user's runtime folder.
// Without either, D-Bus is not asked at all: its client would try to start a bus of its own.
bool sessionBusAnnounced() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct ::stat st {};
    const std::string socket = std::string(runtime) + "/bus";
    return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

QDBusMessage notificationsCall(const char* method) {
    return QDBusMessage::createMethodCall(service, objectPath, service, method);
}

} // namespace

SystemNotificationCenter::SystemNotificationCenter(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

std::optional<std::string> SystemNotificationCenter::sinkPath() {
    const char* path = std::getenv(sinkVariable);
    if (!path || !*path) return std::nullopt;
    return std::string(path);
}

bool SystemNotificationCenter::serverAnswers() {
    if (sinkPath()) return true;
    if (!sessionBusAnnounced()) return false;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const auto reply =
        bus.call(notificationsCall("GetServerInformation"), QDBus::Block, callTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

NotificationAuthorization SystemNotificationCenter::authorizationStatus() {
    const auto stored = defaults_->string(authorizationKey);
    if (!stored) return NotificationAuthorization::notDetermined;
    return notificationAuthorizationNamed(*stored).value_or(
        NotificationAuthorization::notDetermined);
}

bool SystemNotificationCenter::requestAuthorization() {
    const bool allowed = serverAnswers();
    defaults_->set(authorizationKey, std::string(notificationAuthorizationName(
                                         allowed ? NotificationAuthorization::authorized
                                                 : NotificationAuthorization::denied)));
    return allowed;
}

std::string SystemNotificationCenter::sinkLine(const NotificationRequest& request) {
    boost::json::object line;
    line["id"] = request.id;
    line["title"] = request.title;
    line["body"] = request.body;
    line["sound"] = "default";
    // Compact, since the sink holds one request per line.
    return boost::json::serialize(line);
}

std::optional<std::string> SystemNotificationCenter::add(const NotificationRequest& request) {
    if (const auto path = sinkPath()) {
        const std::string line = sinkLine(request) + "\n";
        const int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return std::string(std::strerror(errno));
        // One write of the whole line, so that lines of two processes never interleave.
        const auto written = ::write(fd, line.data(), line.size());
        const int error = errno;
        ::close(fd);
        if (written != static_cast<ssize_t>(line.size())) return std::string(std::strerror(error));
        return std::nullopt;
    }
    if (!sessionBusAnnounced()) return std::string("no session bus");
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::string("no session bus");
    auto call = notificationsCall("Notify");
    call << QStringLiteral("Quarry") << uint(0) << QString()
         << QString::fromStdString(request.title) << QString::fromStdString(request.body)
         << QStringList() << QVariantMap() << int(-1);
    const auto reply = bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) return reply.errorMessage().toStdString();
    return std::nullopt;
}

} // namespace quarry
