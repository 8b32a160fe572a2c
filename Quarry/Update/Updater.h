#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quarry {

// An update the updater offers, as it reads it from its source.
struct OfferedUpdate {
    std::string displayVersion;
    std::string version;
    std::optional<std::string> title;
    bool critical = false;
    std::optional<std::string> releaseNotesAddress;
    std::optional<std::string> informationAddress;
};

// What the updater tells of the cycle an offer belongs to.
struct UpdateCycleState {
    bool userInitiated = false;
};

// The driver's answer to an offer or to a ready update.
enum class UpdateChoice { install, dismiss };

// The driver's answer to the updater's one question about automatic checks.
struct UpdatePermission {
    bool automaticChecks = false;
    bool automaticDownloading = false;
    bool sendSystemProfile = false;
};

// The calls an updater makes to the app's user driver, each on the main thread, in the order
// of an update cycle. Replies and acknowledgements may be called at once or later, once each.
class UpdateDriverCalls {
public:
    virtual ~UpdateDriverCalls() = default;

    virtual void permissionRequest(std::function<void(UpdatePermission)> reply) = 0;
    virtual void userInitiatedCheckStarted(std::function<void()> cancel) = 0;
    virtual void updateFound(const OfferedUpdate& update, const UpdateCycleState& state,
                             std::function<void(UpdateChoice)> reply) = 0;
    virtual void releaseNotesDownloaded(const std::string& notes) = 0;
    virtual void releaseNotesFailed(const std::string& errorDescription) = 0;
    virtual void noUpdateFound(const std::string& errorDescription,
                               std::function<void()> acknowledgement) = 0;
    virtual void updaterError(const std::string& errorDescription,
                              std::function<void()> acknowledgement) = 0;
    virtual void downloadStarted(std::function<void()> cancel) = 0;
    virtual void expectedDownloadLength(std::uint64_t bytes) = 0;
    virtual void downloadDataReceived(std::uint64_t bytes) = 0;
    virtual void extractionStarted() = 0;
    virtual void extractionProgress(double fraction) = 0;
    virtual void readyToInstall(std::function<void(UpdateChoice)> reply) = 0;
    virtual void installing(bool applicationTerminated, std::function<void()> retry) = 0;
    virtual void installedAndRelaunched(bool relaunched, std::function<void()> acknowledgement) = 0;
    virtual void dismissInstallation() = 0;
    virtual void updateBroughtToFocus() = 0;
};

// Finds, downloads and installs new builds of the app, telling the driver each step.
class Updater {
public:
    virtual ~Updater() = default;

    // Starts background checks; the failure's description when the updater cannot run.
    [[nodiscard]] virtual std::optional<std::string> start() = 0;
    // What the log says once it started.
    virtual std::string startedNote() const {
        return "the updater started with the app's own user driver";
    }
    // False while a cycle is under way.
    virtual bool canCheckForUpdates() const = 0;
    // A check the user asked for.
    virtual void checkForUpdates() = 0;
};

// Makes the updater for the running app over the app's own driver (which outlives it).
using UpdaterFactory = std::function<std::unique_ptr<Updater>(UpdateDriverCalls& driver)>;

} // namespace quarry
