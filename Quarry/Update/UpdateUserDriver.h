#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QtCore/QObject>

#include "Quarry/Platform/Clock.h"
#include "Quarry/Platform/UrlOpener.h"
#include "Quarry/Update/UpdateAvailableController.h"
#include "Quarry/Update/UpdateDismissalStore.h"
#include "Quarry/Update/Updater.h"

namespace quarry {

// The app's answer to every updater call. It asks the user nothing: it answers at once where
// the app wants no question, keeps the replies that a tap on the update button still needs,
// and mirrors each step in its controller. Main thread only.
class UpdateUserDriver : public QObject, public UpdateDriverCalls {
    Q_OBJECT

public:
    static constexpr const char* latestVersionText = "the latest version";
    static constexpr const char* defaultNote =
        "Your monitors, leads, and voice stay on this computer.";
    // What the user's own check says when it found nothing newer.
    static constexpr const char* upToDateText = "Quarry is up to date";

    UpdateUserDriver(UpdateDismissalStore dismissalStore, std::shared_ptr<Clock> clock,
                     std::shared_ptr<UrlOpener> opener, QObject* parent = nullptr);

    UpdateAvailableController* controller() const { return controller_; }
    const UpdateDismissalStore& dismissalStore() const { return dismissalStore_; }
    const std::string& currentVersion() const { return currentVersion_; }
    std::uint64_t expectedContentLength() const { return expectedContentLength_; }
    std::uint64_t downloadedLength() const { return downloadedLength_; }
    bool userInitiatedCheck() const { return userInitiatedCheck_; }
    bool hasPendingUpdateReply() const { return bool(updateReply_); }
    bool hasPendingAcknowledgement() const { return bool(acknowledgement_); }
    bool hasDownloadCancellation() const { return bool(downloadCancellation_); }

    static std::string displayVersion(const OfferedUpdate& update);
    static std::string updateNote(const OfferedUpdate& update);

    void acknowledgeError();
    // Shows `message` on the update button, offering nothing; a tap dismisses it.
    void notice(const std::string& message, const std::string& nextStep = {});
    void resetCycle();
    void openReleaseNotes(const OfferedUpdate& update);

    void permissionRequest(std::function<void(UpdatePermission)> reply) override;
    void userInitiatedCheckStarted(std::function<void()> cancel) override;
    void updateFound(const OfferedUpdate& update, const UpdateCycleState& state,
                     std::function<void(UpdateChoice)> reply) override;
    void releaseNotesDownloaded(const std::string& notes) override;
    void releaseNotesFailed(const std::string& errorDescription) override;
    void noUpdateFound(const std::string& errorDescription,
                       std::function<void()> acknowledgement) override;
    void updaterError(const std::string& errorDescription,
                      std::function<void()> acknowledgement) override;
    void downloadStarted(std::function<void()> cancel) override;
    void expectedDownloadLength(std::uint64_t bytes) override;
    void downloadDataReceived(std::uint64_t bytes) override;
    void extractionStarted() override;
    void extractionProgress(double fraction) override;
    void readyToInstall(std::function<void(UpdateChoice)> reply) override;
    void installing(bool applicationTerminated, std::function<void()> retry) override;
    void installedAndRelaunched(bool relaunched, std::function<void()> acknowledgement) override;
    void dismissInstallation() override;
    void updateBroughtToFocus() override;

private:
    void publishDownloadProgress();
    void showIndeterminate();

    UpdateAvailableController* controller_;
    UpdateDismissalStore dismissalStore_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<UrlOpener> opener_;
    std::function<void(UpdateChoice)> updateReply_;
    std::function<void(UpdateChoice)> readyReply_;
    std::function<void()> acknowledgement_;
    // Kept, never called: the app offers no cancel.
    std::function<void()> downloadCancellation_;
    std::string currentVersion_;
    std::uint64_t expectedContentLength_ = 0;
    std::uint64_t downloadedLength_ = 0;
    bool userInitiatedCheck_ = false;
};

} // namespace quarry
