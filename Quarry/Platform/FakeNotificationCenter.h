#pragma once

#include <mutex>
#include <vector>

#include "Quarry/Platform/NotificationCenter.h"

namespace quarry {

// A notification centre for tests: a settable status, an answer to the permission request,
// every request recorded, and deliveries that can be made to fail.
class FakeNotificationCenter : public NotificationCenter {
public:
    NotificationAuthorization authorizationStatus() override {
        std::lock_guard lock(mutex_);
        ++settingsQueries;
        return status;
    }
    bool requestAuthorization() override {
        std::lock_guard lock(mutex_);
        ++authorizationRequests;
        status = grantOnRequest ? NotificationAuthorization::authorized
                                : NotificationAuthorization::denied;
        return grantOnRequest;
    }
    std::optional<std::string> add(const NotificationRequest& request) override {
        std::lock_guard lock(mutex_);
        requests.push_back(request);
        return failDelivery ? std::optional<std::string>("refused") : std::nullopt;
    }
    void setActionHandler(ActionHandler handler) override { handler_ = std::move(handler); }
    // The user took `actionKey` on the notice `requestId`.
    void invoke(const std::string& requestId, const std::string& actionKey) {
        if (handler_) handler_(requestId, actionKey);
    }

    NotificationAuthorization status = NotificationAuthorization::notDetermined;
    bool grantOnRequest = true;
    bool failDelivery = false;
    int settingsQueries = 0;
    int authorizationRequests = 0;
    std::vector<NotificationRequest> requests;

private:
    std::mutex mutex_;
    ActionHandler handler_;
};

} // namespace quarry
