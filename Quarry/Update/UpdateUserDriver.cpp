/*
 * Turns the updater's calls into states of one controller and answers them, at once or after a
 * tap. A snoozed background offer is dismissed straight away; any other keeps its reply until the
 * controller's onUpdate or onLater uses it. Download, extraction and installation then show as
 * Downloading, and Idle ends the cycle. Stored replies are moved out before they run, so none is
 * called twice even if the call comes back into the driver. updateFound sets the current version
 * that later progress states show, so it has to come before them.
 */
#include "Quarry/Update/UpdateUserDriver.h"

#include <algorithm>
#include <utility>

#include <QtCore/QPointer>

namespace quarry {

using State = UpdateAvailableController;

UpdateUserDriver::UpdateUserDriver(UpdateDismissalStore dismissalStore,
                                   std::shared_ptr<Clock> clock, std::shared_ptr<UrlOpener> opener,
                                   QObject* parent)
    : QObject(parent), controller_(new UpdateAvailableController(this)),
      dismissalStore_(std::move(dismissalStore)), clock_(std::move(clock)),
      opener_(std::move(opener)) {}

std::string UpdateUserDriver::displayVersion(const OfferedUpdate& update) {
    if (!update.displayVersion.empty()) return update.displayVersion;
    if (!update.version.empty()) return update.version;
    return latestVersionText;
}

std::string UpdateUserDriver::updateNote(const OfferedUpdate& update) {
    if (update.title && !update.title->empty()) return *update.title;
    return defaultNote;
}

// Takes the acknowledgement out before calling it, so a second tap finds nothing to call. Idle is
// set last and replaces whatever state the acknowledgement itself put up.
void UpdateUserDriver::acknowledgeError() {
    auto acknowledgement = std::exchange(acknowledgement_, nullptr);
    if (acknowledgement) acknowledgement();
    controller_->setState(State::Idle{});
}

// Drops the pending replies without calling them. The current version and the byte counts stay
// until the next offer or download overwrites them.
void UpdateUserDriver::resetCycle() {
    controller_->setState(State::Idle{});
    updateReply_ = nullptr;
    readyReply_ = nullptr;
    acknowledgement_ = nullptr;
    downloadCancellation_ = nullptr;
    userInitiatedCheck_ = false;
}

void UpdateUserDriver::openReleaseNotes(const OfferedUpdate& update) {
    // Release notes win over the information address when both are present; with neither, nothing
    // opens.
    const auto& address =
        update.releaseNotesAddress ? update.releaseNotesAddress : update.informationAddress;
    if (address && opener_) opener_->open(*address);
}

void UpdateUserDriver::permissionRequest(std::function<void(UpdatePermission)> reply) {
    // Allows automatic checks, but neither automatic downloading nor sending the system profile.
    if (reply) reply(UpdatePermission{true, false, false});
}

void UpdateUserDriver::userInitiatedCheckStarted(std::function<void()> cancel) {
    userInitiatedCheck_ = true;
    downloadCancellation_ = std::move(cancel);
}

void UpdateUserDriver::updateFound(const OfferedUpdate& update, const UpdateCycleState& state,
                                   std::function<void(UpdateChoice)> reply) {
    const std::string version = displayVersion(update);
    currentVersion_ = version;
    // A snooze holds back background offers only; an update found by the user's own check is shown
    // regardless.
    if (!state.userInitiated) {
        // An offer carries just a critical flag, so important never arises here.
        const auto priority = update.critical ? UpdatePriority::critical : UpdatePriority::normal;
        if (dismissalStore_.isSnoozed(version, priority, clock_->now())) {
            if (reply) reply(UpdateChoice::dismiss);
            return;
        }
    }
    updateReply_ = std::move(reply);
    dismissalStore_.markShown(version);

    // The QPointer is null once the driver is destroyed, so a late handler does nothing. The
    // handlers copy what they need, because `update` is only borrowed for this call.
    QPointer<UpdateUserDriver> self(this);
    controller_->onUpdate = [self, version] {
        if (!self) return;
        if (auto reply = std::exchange(self->updateReply_, nullptr)) reply(UpdateChoice::install);
        self->controller_->setState(State::Downloading{version, std::nullopt});
    };
    controller_->onLater = [self, version] {
        if (!self) return;
        // Recorded before the reply, so an updater that offers the version again from within the
        // reply already meets the dismissal.
        self->dismissalStore_.recordDismissal(version, self->clock_->now());
        if (auto reply = std::exchange(self->updateReply_, nullptr)) reply(UpdateChoice::dismiss);
        self->controller_->setState(State::Idle{});
    };
    controller_->onWhatsNew = [self, update] {
        if (self) self->openReleaseNotes(update);
    };
    controller_->setState(State::Available{version, updateNote(update)});
}

void UpdateUserDriver::releaseNotesDownloaded(const std::string&) {}

void UpdateUserDriver::releaseNotesFailed(const std::string&) {}

void UpdateUserDriver::noUpdateFound(const std::string&, std::function<void()> acknowledgement) {
    // The user's own check says what it found; a check in the background stays quiet.
    const bool asked = std::exchange(userInitiatedCheck_, false);
    if (asked)
        controller_->setState(State::Notice{upToDateText});
    else
        controller_->setState(State::Idle{});
    if (acknowledgement) acknowledgement();
}

void UpdateUserDriver::notice(const std::string& message, const std::string& nextStep) {
    userInitiatedCheck_ = false;
    controller_->setState(State::Notice{message, nextStep});
}

// Keeps the acknowledgement until the user taps. Both handlers lead to acknowledgeError and
// replace those of an earlier offer; updateFound sets them anew.
void UpdateUserDriver::updaterError(const std::string& errorDescription,
                                    std::function<void()> acknowledgement) {
    userInitiatedCheck_ = false;
    acknowledgement_ = std::move(acknowledgement);
    QPointer<UpdateUserDriver> self(this);
    const auto acknowledge = [self] {
        if (self) self->acknowledgeError();
    };
    controller_->onLater = acknowledge;
    controller_->onUpdate = acknowledge;
    controller_->setState(State::Error{errorDescription});
}

void UpdateUserDriver::downloadStarted(std::function<void()> cancel) {
    downloadCancellation_ = std::move(cancel);
    // Both counts start over, so a second download does not begin with the first one's bytes.
    expectedContentLength_ = 0;
    downloadedLength_ = 0;
    showIndeterminate();
}

void UpdateUserDriver::expectedDownloadLength(std::uint64_t bytes) {
    expectedContentLength_ = bytes;
    publishDownloadProgress();
}

void UpdateUserDriver::downloadDataReceived(std::uint64_t bytes) {
    // `bytes` is added up as the size of one chunk: 300 and then 200 of an expected 1000 show 0.5.
    downloadedLength_ += bytes;
    publishDownloadProgress();
}

void UpdateUserDriver::extractionStarted() {
    showIndeterminate();
}

void UpdateUserDriver::extractionProgress(double fraction) {
    controller_->setState(State::Downloading{currentVersion_, fraction});
}

void UpdateUserDriver::readyToInstall(std::function<void(UpdateChoice)> reply) {
    readyReply_ = std::move(reply);
    showIndeterminate();
    // The app installs and relaunches as soon as the update is ready, without asking again.
    if (auto ready = std::exchange(readyReply_, nullptr)) ready(UpdateChoice::install);
}

void UpdateUserDriver::installing(bool, std::function<void()>) {
    showIndeterminate();
}

void UpdateUserDriver::installedAndRelaunched(bool, std::function<void()> acknowledgement) {
    dismissalStore_.clearDismissal(currentVersion_);
    controller_->setState(State::Idle{});
    if (acknowledgement) acknowledgement();
}

void UpdateUserDriver::dismissInstallation() {
    resetCycle();
}

void UpdateUserDriver::updateBroughtToFocus() {}

void UpdateUserDriver::publishDownloadProgress() {
    // Zero stands for a length not yet known, and must not reach the division below.
    if (expectedContentLength_ == 0) {
        showIndeterminate();
        return;
    }
    const double fraction =
        static_cast<double>(downloadedLength_) / static_cast<double>(expectedContentLength_);
    // More bytes than announced would pass the end: 1200 of 1000 gives 1.2 and shows as 1.0.
    controller_->setState(State::Downloading{currentVersion_, std::min(fraction, 1.0)});
}

void UpdateUserDriver::showIndeterminate() {
    controller_->setState(State::Downloading{currentVersion_, std::nullopt});
}

} // namespace quarry
