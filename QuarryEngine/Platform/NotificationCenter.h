#pragma once

#include <cstdint>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarry {

// Whether the user lets the app show notifications.
enum class NotificationAuthorization { notDetermined, denied, authorized, provisional, ephemeral };

// The stored form of a status ("notDetermined", "authorized", ...), and back.
std::string_view notificationAuthorizationName(NotificationAuthorization status);
std::optional<NotificationAuthorization> notificationAuthorizationNamed(std::string_view name);

// What every notice of the product names: its installed icon, its desktop entry, and the kind of
// event a lead is (a person worth replying to).
inline constexpr const char* notificationIconName = "quarry";
inline constexpr const char* notificationDesktopEntry = "com.quarry.Quarry";
inline constexpr const char* notificationCategory = "im.received";

// The notice relay on the session bus: the app's windowless process that shows the notices of a
// process that ends before they are clicked, and opens the app at their lead when they are.
// Post(id, title, body, actions as key and label in turn, group, monitor id, lead id) answers ""
// when the notice shows, else why not.
inline constexpr const char* noticeRelayService = "com.quarry.Quarry.Notices";
inline constexpr const char* noticeRelayPath = "/com/quarry/Quarry/Notices";
inline constexpr const char* noticeRelayInterface = "com.quarry.Quarry.Notices";

// A notice's text for a server that renders markup in it ("body-markup"): "&", "<", ">" and the
// quotes as entities, so that a name such as "R&D <Design>" shows as written.
std::string notificationMarkupEscaped(std::string_view text);

// A button of a notice: `key` comes back when it is pressed; "default" is the notice itself.
struct NotificationAction {
    std::string key;
    std::string label;

    bool operator==(const NotificationAction&) const = default;
};

// One notification shown at once: a title, a body and the default sound, and the actions the
// user may take on it.
struct NotificationRequest {
    std::string id;
    std::string title;
    std::string body;
    std::vector<NotificationAction> actions = {};
    // Notices of one group (a monitor's id) replace each other instead of piling up; empty for
    // none.
    std::string group = {};
    // What opening it shows, for a notice that may outlive the process that posts it: the
    // monitor (empty for every monitor's feed) and its one lead (empty for the monitor's feed).
    std::string monitorId = {};
    std::string leadId = {};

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

    // Told on the main thread of the action the user took on a notice of this process: the
    // request's id and the action's key.
    using ActionHandler =
        std::function<void(const std::string& requestId, const std::string& actionKey)>;
    // A centre that cannot report actions ignores the handler.
    virtual void setActionHandler(ActionHandler handler) { (void)handler; }
};

// One request as the line a notification sink file holds (compact JSON, no newline); the app's
// centre and the command line's write the same line, so one reader serves both.
std::string notificationSinkLine(const NotificationRequest& request, std::uint32_t notificationId,
                                 std::uint32_t replacesId);

} // namespace quarry
