#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Platform/NotificationCenter.h"
#include "QuarryEngine/Platform/SessionBus.h"
#include "QuarryEngine/Platform/UserDefaults.h"

namespace quarry {

// The notification centre of a pass run from the command line, which has no Qt: the user's
// answer is the one the app stored in the shared user defaults (the command line never asks),
// the QUARRY_NOTIFICATION_SINK file takes each request as the app's centre writes it, and
// otherwise the notice goes to org.freedesktop.Notifications on the session bus, called through
// sd-bus (no helper program).
// A notice that opens something is handed to the notice relay instead, when one answers: the
// pass ends long before the notice is clicked.
class CommandLineNotificationCenter : public NotificationCenter {
public:
    CommandLineNotificationCenter(UserDefaults& defaults, QuarryEnvironment environment);

    NotificationAuthorization authorizationStatus() override;
    // The command line does not ask: the app's answer stands.
    bool requestAuthorization() override;
    std::optional<std::string> add(const NotificationRequest& request) override;

    // `text` as a notice carries it: valid UTF-8, and each control character but a line
    // break or a tab made a space.
    static std::string noticeText(const std::string& text);

private:
    std::optional<std::string> appendToSink(const std::string& path,
                                            const NotificationRequest& request) const;
    std::optional<std::string> notify(const NotificationRequest& request);
    // The relay's answer when it took the request (its failure, or none); none when no relay
    // answers.
    std::optional<std::optional<std::string>> handToRelay(const NotificationRequest& request);

    UserDefaults& defaults_;
    QuarryEnvironment environment_;
    // Opened with the first notice and kept for the pass's others.
    std::optional<SessionBus> bus_;
    // Whether the server renders markup, once it has said.
    std::optional<bool> markup_;
};

} // namespace quarry
