#include "Quarry/Platform/SystemNotificationCenter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "Quarry/Platform/AppLog.h"
#include "Quarry/Platform/NoticeRelay.h"
#include "Quarry/Platform/NotificationActionListener.h"
#include "Quarry/Platform/NotificationBus.h"
#include "QuarryEngine/Platform/QYLog.h"

namespace quarry {

namespace {

// A missing server must not hold up a pass.
constexpr int callTimeoutMs = 3000;
// The notices whose actions are still answered; a server that never says "closed" cannot make
// the table grow without end.
constexpr std::size_t answeredNotices = 64;

QDBusMessage notificationsCall(const char* method) {
    return QDBusMessage::createMethodCall(NotificationBus::service, NotificationBus::objectPath,
                                          NotificationBus::service, method);
}

} // namespace

// What was shown, shared by the senders on worker threads and the listener on the main thread.
struct SystemNotificationCenter::Delivered {
    std::mutex mutex;
    // The server's number of the last notice of each group.
    std::map<std::string, std::uint32_t> lastOfGroup;
    // The request behind each shown notice that has actions.
    std::map<std::uint32_t, std::string> requestOf;
    std::uint32_t lastSinkNumber = 0;
    ActionHandler handler;
    // Whether the server renders markup in a notice's text, once it has said.
    std::optional<bool> markup;

    std::uint32_t replaced(const std::string& group) {
        const std::lock_guard lock(mutex);
        const auto found = lastOfGroup.find(group);
        return group.empty() || found == lastOfGroup.end() ? 0 : found->second;
    }

    void shown(const NotificationRequest& request, std::uint32_t number) {
        const std::lock_guard lock(mutex);
        if (!request.group.empty()) lastOfGroup[request.group] = number;
        if (request.actions.empty()) return;
        requestOf[number] = request.id;
        if (requestOf.size() > answeredNotices) requestOf.erase(requestOf.begin());
    }

    void closed(std::uint32_t number) {
        const std::lock_guard lock(mutex);
        requestOf.erase(number);
        // A closed notice is not replaced: the next one of its group shows afresh.
        std::erase_if(lastOfGroup, [number](const auto& entry) { return entry.second == number; });
    }

    void invoked(std::uint32_t number, const std::string& key) {
        ActionHandler tell;
        std::string request;
        {
            const std::lock_guard lock(mutex);
            const auto found = requestOf.find(number);
            // Another program's notice, or one of ours too old to answer.
            if (found == requestOf.end()) return;
            request = found->second;
            tell = handler;
        }
        if (tell) tell(request, key);
    }
};

SystemNotificationCenter::SystemNotificationCenter(std::shared_ptr<UserDefaults> defaults,
                                                   QuarryEnvironment environment)
    : defaults_(std::move(defaults)), environment_(std::move(environment)),
      delivered_(std::make_shared<Delivered>()) {}

SystemNotificationCenter::~SystemNotificationCenter() = default;

std::optional<std::string> SystemNotificationCenter::sinkPath() const {
    return environment_.nonEmpty(sinkVariable);
}

bool SystemNotificationCenter::serverAnswers() const {
    if (sinkPath()) return true;
    auto bus = NotificationBus::connection(environment_);
    if (!bus || !bus->isConnected()) return false;
    const auto reply =
        bus->call(notificationsCall("GetServerInformation"), QDBus::Block, callTimeoutMs);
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

std::string SystemNotificationCenter::sinkLine(const NotificationRequest& request,
                                               std::uint32_t notificationId,
                                               std::uint32_t replacesId) {
    return notificationSinkLine(request, notificationId, replacesId);
}

std::optional<std::string>
SystemNotificationCenter::appendToSink(const std::string& path,
                                       const NotificationRequest& request) {
    std::uint32_t number = 0;
    {
        const std::lock_guard lock(delivered_->mutex);
        number = ++delivered_->lastSinkNumber;
    }
    const std::uint32_t replaces = delivered_->replaced(request.group);
    // A server keeps the number of the notice it replaces.
    if (replaces != 0) number = replaces;
    const std::string line = sinkLine(request, number, replaces) + "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::string(std::strerror(errno));
    // One write of the whole line, so that lines of two processes never interleave.
    const auto written = ::write(fd, line.data(), line.size());
    const int error = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(line.size())) return std::string(std::strerror(error));
    delivered_->shown(request, number);
    return std::nullopt;
}

std::optional<std::string> SystemNotificationCenter::notify(const NotificationRequest& request) {
    auto bus = NotificationBus::connection(environment_);
    if (!bus || !bus->isConnected()) return std::string("no session bus");
    QStringList actions;
    for (const auto& action : request.actions)
        actions << QString::fromStdString(action.key) << QString::fromStdString(action.label);
    // A server that renders markup would eat "<Design>" and mangle "R&D": the text is escaped
    // for it, and sent as written to one that shows plain text.
    std::optional<bool> markup;
    {
        const std::lock_guard lock(delivered_->mutex);
        markup = delivered_->markup;
    }
    if (!markup) {
        const QDBusReply<QStringList> capabilities =
            bus->call(notificationsCall("GetCapabilities"), QDBus::Block, callTimeoutMs);
        markup =
            capabilities.isValid() && capabilities.value().contains(QStringLiteral("body-markup"));
        const std::lock_guard lock(delivered_->mutex);
        delivered_->markup = markup;
    }
    const auto text = [&](const std::string& plain) {
        return QString::fromStdString(*markup ? notificationMarkupEscaped(plain) : plain);
    };
    // The desktop finds the app's name and icon through its launcher entry.
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QString::fromLatin1(notificationDesktopEntry)},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))},
        {QStringLiteral("category"), QString::fromLatin1(notificationCategory)}};
    auto call = notificationsCall("Notify");
    call << QStringLiteral("Quarry") << uint(delivered_->replaced(request.group))
         << QString::fromLatin1(notificationIconName) << text(request.title) << text(request.body)
         << actions << hints << int(-1);
    const QDBusReply<uint> reply = bus->call(call, QDBus::Block, callTimeoutMs);
    if (!reply.isValid()) return reply.error().message().toStdString();
    delivered_->shown(request, reply.value());
    return std::nullopt;
}

std::optional<std::string> SystemNotificationCenter::add(const NotificationRequest& request) {
    if (const auto path = sinkPath()) return appendToSink(*path, request);
    if (relayed_ && !request.actions.empty())
        if (const auto bus = NotificationBus::connection(environment_); bus && bus->isConnected())
            if (const auto handed = NoticeRelay::handOver(*bus, request); handed.taken)
                return handed.failure;
    return notify(request);
}

std::size_t SystemNotificationCenter::openableNotices() const {
    const std::lock_guard lock(delivered_->mutex);
    return delivered_->requestOf.size();
}

void SystemNotificationCenter::setActionHandler(ActionHandler handler) {
    {
        const std::lock_guard lock(delivered_->mutex);
        delivered_->handler = std::move(handler);
    }
    if (listener_) return;
    const std::weak_ptr<Delivered> delivered = delivered_;
    listener_ = std::make_unique<NotificationActionListener>(
        [delivered](std::uint32_t number, const QString& key) {
            if (const auto state = delivered.lock()) state->invoked(number, key.toStdString());
        },
        [delivered](std::uint32_t number) {
            if (const auto state = delivered.lock()) state->closed(number);
        });
    // Notices still show when their actions cannot be heard; only a click goes unanswered.
    if (!listener_->listen(environment_))
        QYLog::shared().log(appLogCategory,
                            "notification actions cannot be heard on the session bus");
}

} // namespace quarry
