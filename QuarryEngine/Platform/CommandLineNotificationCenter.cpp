#include "QuarryEngine/Platform/CommandLineNotificationCenter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "QuarryEngine/Platform/Subprocess.h"

namespace quarry {

namespace {

constexpr const char* authorizationKey = "quarry.notifications.authorization";
constexpr const char* sinkVariable = "QUARRY_NOTIFICATION_SINK";
// A missing server must not hold up a pass.
constexpr std::chrono::seconds callTimeout{5};
// Long enough for the bus to start the notice relay.
constexpr std::chrono::seconds relayTimeout{25};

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

std::string CommandLineNotificationCenter::variantString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Other control characters have no place in a notice.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                out += ' ';
            else
                out += c;
        }
    }
    return out + "\"";
}

Subprocess::Result
CommandLineNotificationCenter::gdbusCall(const std::filesystem::path& gdbus,
                                         const std::vector<std::string>& call) const {
    return gdbusCall(gdbus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                     callTimeout, call);
}

Subprocess::Result CommandLineNotificationCenter::gdbusCall(
    const std::filesystem::path& gdbus, const std::string& destination,
    const std::string& objectPath, std::chrono::seconds timeout,
    const std::vector<std::string>& call) const {
    Subprocess::Options options;
    options.executable = gdbus.string();
    options.arguments = {"call",   "--session", "--timeout",     std::to_string(timeout.count()),
                         "--dest", destination, "--object-path", objectPath};
    options.arguments.insert(options.arguments.end(), call.begin(), call.end());
    const auto variables = environment_.variables();
    options.environment = std::map<std::string, std::string>(variables.begin(), variables.end());
    Subprocess::RunOptions run;
    run.timeout = timeout + std::chrono::seconds(2);
    run.maxCapturedBytes = 64 * 1024;
    return Subprocess::run(options, run);
}

std::optional<std::optional<std::string>>
CommandLineNotificationCenter::handToRelay(const std::filesystem::path& gdbus,
                                           const NotificationRequest& request) {
    std::string actions = "[";
    for (const auto& action : request.actions) {
        if (actions.size() > 1) actions += ", ";
        actions += variantString(action.key) + ", " + variantString(action.label);
    }
    actions += "]";
    // The relay escapes for its server itself: the texts go as written.
    const auto result =
        gdbusCall(gdbus, noticeRelayService, noticeRelayPath, relayTimeout,
                  {"--method", std::string(noticeRelayInterface) + ".Post",
                   variantString(request.id), variantString(request.title),
                   variantString(request.body), "@as " + actions, variantString(request.group),
                   variantString(request.monitorId), variantString(request.leadId)});
    // No relay installed, or none could start: shown here.
    if (!result.succeeded()) return std::nullopt;
    // gdbus prints the answer as a tuple: ('',) when the notice shows, else ('why',).
    const auto& out = result.standardOutput;
    const auto open = out.find("('");
    const auto close = out.rfind("',)");
    if (open == std::string::npos || close == std::string::npos || close < open + 2)
        return std::optional<std::string>(std::string("the notice relay gave no answer"));
    const auto why = out.substr(open + 2, close - open - 2);
    if (why.empty()) return std::optional<std::string>();
    return std::optional<std::string>(why);
}

std::optional<std::string>
CommandLineNotificationCenter::notify(const NotificationRequest& request) {
    if (!environment_.sessionBus()) return std::string("no session bus");
    const auto path = environment_.value("PATH").value_or("/usr/bin:/bin");
    const auto gdbus = Subprocess::findExecutable("gdbus", path);
    if (!gdbus) return std::string("gdbus is not installed");
    if (!request.actions.empty())
        if (auto relayed = handToRelay(*gdbus, request)) return *relayed;
    // A server that renders markup gets the text escaped, one that shows plain text as written.
    if (!markup_) {
        const auto capabilities =
            gdbusCall(*gdbus, {"--method", "org.freedesktop.Notifications.GetCapabilities"});
        markup_ = capabilities.succeeded() &&
                  capabilities.standardOutput.find("'body-markup'") != std::string::npos;
    }
    const auto text = [&](const std::string& plain) {
        return variantString(*markup_ ? notificationMarkupEscaped(plain) : plain);
    };
    std::string actions = "[";
    for (const auto& action : request.actions) {
        if (actions.size() > 1) actions += ", ";
        actions += variantString(action.key) + ", " + variantString(action.label);
    }
    actions += "]";
    // Every argument is one word of argv, and each text a typed literal, so that gdbus needs no
    // introspection of the server and nothing is parsed by a shell.
    const auto result =
        gdbusCall(*gdbus, {"--method", "org.freedesktop.Notifications.Notify", "\"Quarry\"",
                           "uint32 0", variantString(notificationIconName), text(request.title),
                           text(request.body), "@as " + actions,
                           "{\"desktop-entry\": <" + variantString(notificationDesktopEntry) +
                               ">, \"urgency\": <byte 1>, \"category\": <" +
                               variantString(notificationCategory) + ">}",
                           "int32 -1"});
    if (result.succeeded()) return std::nullopt;
    if (result.launchError) return result.launchError->message;
    if (result.timedOut) return std::string("the notification server did not answer");
    const auto firstLine = result.standardError.substr(0, result.standardError.find('\n'));
    return firstLine.empty() ? std::string("gdbus failed") : firstLine;
}

} // namespace quarry
