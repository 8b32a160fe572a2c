#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Quarry/Platform/NotificationCenter.h"
#include "Quarry/Platform/UserDefaults.h"

namespace quarry {

// The notification centre of this desktop. The user's answer is kept in the user defaults
// under `authorizationKey`, so that the window and the windowless pass share it; asking for
// permission means finding a notification server on the session bus. Delivery goes to
// org.freedesktop.Notifications, or, when QUARRY_NOTIFICATION_SINK names a file, each request
// is appended to that file as one JSON line {"id","title","body","sound"} instead.
class SystemNotificationCenter : public NotificationCenter {
public:
    static constexpr const char* authorizationKey = "quarry.notifications.authorization";
    static constexpr const char* sinkVariable = "QUARRY_NOTIFICATION_SINK";

    explicit SystemNotificationCenter(std::shared_ptr<UserDefaults> defaults);

    NotificationAuthorization authorizationStatus() override;
    bool requestAuthorization() override;
    std::optional<std::string> add(const NotificationRequest& request) override;

    // The sink's line for one request (no line feed).
    static std::string sinkLine(const NotificationRequest& request);

private:
    static std::optional<std::string> sinkPath();
    static bool serverAnswers();

    std::shared_ptr<UserDefaults> defaults_;
};

} // namespace quarry
