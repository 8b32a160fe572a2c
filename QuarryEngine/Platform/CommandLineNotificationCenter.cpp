#include "QuarryEngine/Platform/CommandLineNotificationCenter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

constexpr const char* authorizationKey = "quarry.notifications.authorization";
constexpr const char* sinkVariable = "QUARRY_NOTIFICATION_SINK";
// A missing server must not hold up a pass.
constexpr std::chrono::milliseconds callTimeout{5000};
// Long enough for the bus to start the notice relay.
constexpr std::chrono::milliseconds relayTimeout{25000};

// The actions as the servers take them: each key followed by its label.
std::vector<std::string> flattenedActions(const NotificationRequest& request) {
    std::vector<std::string> out;
    for (const auto& action : request.actions) {
        out.push_back(CommandLineNotificationCenter::noticeText(action.key));
        out.push_back(CommandLineNotificationCenter::noticeText(action.label));
    }
    return out;
}

} // namespace

CommandLineNotificationCenter::CommandLineNotificationCenter(UserDefaults& defaults,
                                                             QuarryEnvironment environment)
    : defaults_(defaults), environment_(std::move(environment)) {}

NotificationAuthorization CommandLineNotificationCenter::authorizationStatus() {
    const auto stored = defaults_.string(authorizationKey);
    if (!stored) return NotificationAuthorization::notDetermined;
    return notificationAuthorizationNamed(*stored).value_or(
        NotificationAuthorization::notDetermined);
}

bool CommandLineNotificationCenter::requestAuthorization() {
    return authorizationStatus() == NotificationAuthorization::authorized;
}

std::optional<std::string> CommandLineNotificationCenter::add(const NotificationRequest& request) {
    if (const auto path = environment_.nonEmpty(sinkVariable)) return appendToSink(*path, request);
    return notify(request);
}

std::optional<std::string>
CommandLineNotificationCenter::appendToSink(const std::string& path,
                                            const NotificationRequest& request) const {
    // The same line the app's centre writes, so that one reader serves both runners.
    const std::string text = notificationSinkLine(request, 1, 0) + "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::string(std::strerror(errno));
    // One write of the whole line, so that lines of two processes never interleave.
    const auto written = ::write(fd, text.data(), text.size());
    const int error = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(text.size())) return std::string(std::strerror(error));
    return std::nullopt;
}

std::string CommandLineNotificationCenter::noticeText(const std::string& text) {
    std::string out = Text::sanitizedUTF8(text);
    // Other control characters have no place in a notice.
    for (char& c : out)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t') ||
            c == 0x7F)
            c = ' ';
    return out;
}

std::optional<std::optional<std::string>>
CommandLineNotificationCenter::handToRelay(const NotificationRequest& request) {
    const auto text = [](const std::string& plain) {
        return SessionBus::Argument(noticeText(plain));
    };
    // The relay escapes for its server itself: the texts go as written.
    auto answer = bus_->call({noticeRelayService, noticeRelayPath, noticeRelayInterface, "Post"},
                             {text(request.id), text(request.title), text(request.body),
                              flattenedActions(request), text(request.group),
                              text(request.monitorId), text(request.leadId)},
                             relayTimeout);
    // No relay installed, or none could start: shown here.
    if (!answer.ok()) return std::nullopt;
    // An empty answer when the notice shows, else why not.
    const auto why = answer.firstString();
    if (!why) return std::optional<std::string>(std::string("the notice relay gave no answer"));
    if (why->empty()) return std::optional<std::string>();
    return std::optional<std::string>(*why);
}

std::optional<std::string>
CommandLineNotificationCenter::notify(const NotificationRequest& request) {
    if (!bus_) {
        auto connected = SessionBus::connect(environment_, callTimeout);
        if (auto* problem = std::get_if<std::string>(&connected)) return *problem;
        bus_.emplace(std::move(std::get<SessionBus>(connected)));
    }
    if (!request.actions.empty())
        if (auto relayed = handToRelay(request)) return *relayed;
    const SessionBus::Method server{"org.freedesktop.Notifications",
                                    "/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", ""};
    // A server that renders markup gets the text escaped, one that shows plain text as written.
    if (!markup_) {
        auto method = server;
        method.member = "GetCapabilities";
        const auto capabilities = bus_->call(method, {}, callTimeout);
        const auto* names = capabilities.values.empty()
                                ? nullptr
                                : std::get_if<std::vector<std::string>>(&capabilities.values[0]);
        markup_ = names && std::find(names->begin(), names->end(), "body-markup") != names->end();
    }
    const auto text = [&](const std::string& plain) {
        return SessionBus::Argument(
            noticeText(*markup_ ? notificationMarkupEscaped(plain) : plain));
    };
    auto method = server;
    method.member = "Notify";
    const auto answer =
        bus_->call(method,
                   {std::string("Quarry"), std::uint32_t{0}, std::string(notificationIconName),
                    text(request.title), text(request.body), flattenedActions(request),
                    SessionBus::Hints{{"desktop-entry", std::string(notificationDesktopEntry)},
                                      {"urgency", std::uint8_t{1}},
                                      {"category", std::string(notificationCategory)}},
                    std::int32_t{-1}},
                   callTimeout);
    if (answer.ok()) return std::nullopt;
    if (answer.timedOut) return std::string("the notification server did not answer");
    return answer.error;
}

} // namespace quarry
