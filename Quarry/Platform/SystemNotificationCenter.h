#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Quarry/Platform/NotificationCenter.h"
#include "Quarry/Platform/UserDefaults.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

class NotificationActionListener;

// The notification centre of this desktop. The user's answer is kept in the user defaults
// under `authorizationKey`, so that the window and the windowless pass share it; asking for
// permission means finding a notification server on the session bus. Delivery goes to
// org.freedesktop.Notifications, or, when QUARRY_NOTIFICATION_SINK names a file, each request
// is appended to that file as one JSON line instead (see `sinkLine`), numbered by the centre as
// a server would number it. The last notice of each group is remembered, so that the next one
// of the group replaces it. The environment names the sink and the session bus.
class SystemNotificationCenter : public NotificationCenter {
public:
    static constexpr const char* authorizationKey = "quarry.notifications.authorization";
    static constexpr const char* sinkVariable = "QUARRY_NOTIFICATION_SINK";

    SystemNotificationCenter(std::shared_ptr<UserDefaults> defaults, QuarryEnvironment environment);
    ~SystemNotificationCenter() override;

    NotificationAuthorization authorizationStatus() override;
    bool requestAuthorization() override;
    std::optional<std::string> add(const NotificationRequest& request) override;
    // Starts hearing the server's answers. Call on the main thread, whose event loop delivers
    // them; without a session bus nothing is heard.
    void setActionHandler(ActionHandler handler) override;

    // From now on a notice that can be opened is handed to the notice relay, which outlives this
    // process; shown here only when no relay answers. For a process that ends before its
    // notices are clicked (the windowless pass).
    void handOpenableNoticesToRelay() { relayed_ = true; }
    // How many shown notices can still be opened (they have actions and are not closed).
    std::size_t openableNotices() const;

    // The sink's line for one request (no line feed): {"id","title","body","sound","actions":
    // [{"key","label"}],"notificationId","replacesId"}, 0 replacing nothing.
    static std::string sinkLine(const NotificationRequest& request, std::uint32_t notificationId,
                                std::uint32_t replacesId);

private:
    struct Delivered;

    std::optional<std::string> sinkPath() const;
    bool serverAnswers() const;
    std::optional<std::string> appendToSink(const std::string& path,
                                            const NotificationRequest& request);
    std::optional<std::string> notify(const NotificationRequest& request);

    std::shared_ptr<UserDefaults> defaults_;
    QuarryEnvironment environment_;
    std::shared_ptr<Delivered> delivered_;
    std::unique_ptr<NotificationActionListener> listener_;
    bool relayed_ = false;
};

} // namespace quarry
