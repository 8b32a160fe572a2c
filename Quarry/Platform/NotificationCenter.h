#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarry {

// Whether the user lets the app show notifications.
enum class NotificationAuthorization { notDetermined, denied, authorized, provisional, ephemeral };

// The stored form of a status ("notDetermined", "authorized", ...), and back.
std::string_view notificationAuthorizationName(NotificationAuthorization status);
std::optional<NotificationAuthorization> notificationAuthorizationNamed(std::string_view name);

// One notification shown at once: a title, a body and the default sound, nothing else.
struct NotificationRequest {
    std::string id;
    std::string title;
    std::string body;

    bool operator==(const NotificationRequest&) const = default;
};

// The user's notification centre. Every call blocks briefly and is safe on any thread.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;

    // The user's current answer; "not determined" until the app has asked.
    virtual NotificationAuthorization authorizationStatus() = 0;
    // Asks for alerts with sound; answers whether they are allowed now.
    virtual bool requestAuthorization() = 0;
    // Shows the notification; the failure's description when it could not be delivered.
    virtual std::optional<std::string> add(const NotificationRequest& request) = 0;
};

} // namespace quarry
