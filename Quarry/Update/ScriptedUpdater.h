#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Quarry/Update/Updater.h"

namespace quarry {

// An updater for tests: it makes the driver calls a test asks for, records every reply and
// acknowledgement the driver gives, and answers start and check as it is told.
class ScriptedUpdater : public Updater {
public:
    explicit ScriptedUpdater(UpdateDriverCalls& driver) : driver_(driver) {}

    // How start and the check answer; what a check plays.
    std::optional<std::string> startFailure;
    bool canCheck = true;
    std::function<void(ScriptedUpdater&)> onCheck;

    // What the updater has seen.
    int starts = 0;
    int checks = 0;
    std::vector<UpdateChoice> updateReplies;
    std::vector<UpdateChoice> readyReplies;
    std::vector<UpdatePermission> permissions;
    int acknowledgements = 0;

    std::optional<std::string> start() override {
        ++starts;
        return startFailure;
    }
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override {
        ++checks;
        if (onCheck) onCheck(*this);
    }

    UpdateDriverCalls& driver() { return driver_; }

    void askPermission() {
        driver_.permissionRequest([this](UpdatePermission p) { permissions.push_back(p); });
    }
    void offer(const OfferedUpdate& update, bool userInitiated) {
        driver_.updateFound(update, UpdateCycleState{userInitiated},
                            [this](UpdateChoice c) { updateReplies.push_back(c); });
    }
    void noUpdate() {
        driver_.noUpdateFound("No update", [this] { ++acknowledgements; });
    }
    void error(const std::string& description) {
        driver_.updaterError(description, [this] { ++acknowledgements; });
    }
    void readyToInstall() {
        driver_.readyToInstall([this](UpdateChoice c) { readyReplies.push_back(c); });
    }
    void installed() {
        driver_.installedAndRelaunched(true, [this] { ++acknowledgements; });
    }

private:
    UpdateDriverCalls& driver_;
};

} // namespace quarry
