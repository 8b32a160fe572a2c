/*
 * Joins the user driver, which shows update states, to the updater that does the checking.
 * `forRunningApp` chooses the updater: one for package-managed installs, or one that reads a feed.
 * `start` comes before `checkForUpdates`, which passes a request on when the updater can take it
 * and otherwise has the driver show why not.
 */
#include "Quarry/Update/UpdateManager.h"

#include "Quarry/Platform/AppBundle.h"
#include "Quarry/Platform/DesktopUrlOpener.h"
#include "Quarry/Update/FeedUpdater.h"
#include "Quarry/Update/PackageManagedUpdater.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Support/QuarryctlCLILauncher.h"

namespace quarry {

namespace {

// Release notes open with the desktop's opener, as every other address does.
std::shared_ptr<UrlOpener> releaseNotesOpener(const QuarryEnvironment& environment) {
    return DesktopUrlOpener::make(environment);
}

} // namespace

UpdateManager* UpdateManager::forRunningApp(const QuarryEnvironment& environment,
                                            std::shared_ptr<UserDefaults> defaults,
                                            QObject* parent) {
    auto driver =
        std::make_unique<UpdateUserDriver>(UpdateDismissalStore(std::move(defaults)),
                                           Clock::system(), releaseNotesOpener(environment));
    if (const auto executable = AppBundle::main().executablePath();
        executable && QuarryctlCLILauncher::packageManaged(*executable)) {
        // Taken before the pointer is moved. Moving a `unique_ptr` leaves the object where it is,
        // so the reference stays valid while the manager owns the driver.
        UpdateUserDriver& managed = *driver;
        return new UpdateManager(
            std::move(driver),
            [&managed](UpdateDriverCalls&) -> std::unique_ptr<Updater> {
                return std::make_unique<PackageManagedUpdater>(managed);
            },
            {}, parent);
    }
    return new UpdateManager(
        std::move(driver),
        [options = FeedUpdater::Options::forRunningApp(environment)](UpdateDriverCalls& calls) {
            return std::make_unique<FeedUpdater>(calls, options);
        },
        {}, parent);
}

// The factory gets the driver through `userDriver_`, so that member must be initialised before
// `updater_`; members follow their declaration order, not the order of this list. An empty `log`
// falls back to the shared log.
UpdateManager::UpdateManager(std::unique_ptr<UpdateUserDriver> driver,
                             const UpdaterFactory& makeUpdater, Log log, QObject* parent)
    : QObject(parent), userDriver_(std::move(driver)), updater_(makeUpdater(*userDriver_)),
      log_(std::move(log)) {
    if (!log_)
        log_ = [](const std::string& category, const std::string& message) {
            QYLog::shared().log(category, message);
        };
}

void UpdateManager::log(const std::string& message) {
    log_(logCategory, std::string(logSubsystem) + ": " + message);
}

UpdateManager::~UpdateManager() = default;

void UpdateManager::start() {
    // Kept as well as logged, because `checkForUpdates` later uses it to tell a failed start from
    // an updater that is busy.
    startFailure_ = updater_->start();
    if (const auto& failure = startFailure_)
        log("the updater failed to start — " + *failure);
    else
        log(updater_->startedNote());
}

void UpdateManager::checkForUpdates() {
    if (updater_->canCheckForUpdates()) {
        updater_->checkForUpdates();
        return;
    }
    log("a check for updates was requested, but the updater cannot check yet");
    // With no start failure recorded, the refusal is put down to a check already running. The next
    // step depends on the same value: setup advice for a missing feed, nothing for other failures.
    std::string said = startFailure_.value_or(busyText);
    // Without a source the way to updates is the package the app came in, or a feed of its own.
    const std::string nextStep =
        startFailure_ == FeedUpdater::notConfiguredText
            ? std::string("Update Quarry the way you installed it, or name an update feed in ") +
                  FeedUpdater::feedVariable + " with its key in " + FeedUpdater::keyVariable + "."
        : startFailure_ ? std::string()
                        : std::string("The check under way says what it finds here.");
    // A sentence of the log reads as a label on the button.
    if (said.ends_with('.')) said.pop_back();
    userDriver_->notice(said, nextStep);
}

} // namespace quarry
