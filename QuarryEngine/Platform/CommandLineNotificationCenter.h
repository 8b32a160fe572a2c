#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Platform/NotificationCenter.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Platform/UserDefaults.h"

namespace quarry {

// The notification centre of a pass run from the command line, which has no Qt: the user's
// answer is the one the app stored in the shared user defaults (the command line never asks),
// the QUARRY_NOTIFICATION_SINK file takes each request as the app's centre writes it, and
// otherwise the notice goes to org.freedesktop.Notifications on the session bus through `gdbus`.
// A notice that opens something is handed to the notice relay instead, when one answers: the
// pass ends long before the notice is clicked.
class CommandLineNotificationCenter : public NotificationCenter {
public:
    CommandLineNotificationCenter(UserDefaults& defaults, QuarryEnvironment environment);

    NotificationAuthorization authorizationStatus() override;
    // The command line does not ask: the app's answer stands.
    bool requestAuthorization() override;
    std::optional<std::string> add(const NotificationRequest& request) override;

    // A GVariant text literal of `text`, for gdbus's arguments.
    static std::string variantString(const std::string& text);

private:
    std::optional<std::string> appendToSink(const std::string& path,
                                            const NotificationRequest& request) const;
    std::optional<std::string> notify(const NotificationRequest& request);
    // The relay's answer when it took the request (its failure, or none); none when no relay
    // answers.
    std::optional<std::optional<std::string>> handToRelay(const std::filesystem::path& gdbus,
                                                          const NotificationRequest& request);
    // `gdbus call` on the notification server (or another `destination`) with `call` after its
    // address, waiting at most `timeout`.
    Subprocess::Result gdbusCall(const std::filesystem::path& gdbus,
                                 const std::vector<std::string>& call) const;
    Subprocess::Result gdbusCall(const std::filesystem::path& gdbus, const std::string& destination,
                                 const std::string& objectPath, std::chrono::seconds timeout,
                                 const std::vector<std::string>& call) const;

    UserDefaults& defaults_;
    QuarryEnvironment environment_;
    // Whether the server renders markup, once it has said.
    std::optional<bool> markup_;
};

} // namespace quarry
