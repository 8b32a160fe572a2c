#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QtCore/QObject>

#include "Quarry/Platform/UserDefaults.h"
#include "Quarry/Update/UpdateUserDriver.h"
#include "Quarry/Update/Updater.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// The one owner of the app's updater and of its user driver. The launch work starts it; the
// "Check for Updates…" command asks it to check.
class UpdateManager : public QObject {
    Q_OBJECT

public:
    static constexpr const char* logCategory = "UpdateManager";
    static constexpr const char* logSubsystem = "Quarry";

    // The app's manager over the feed updater of `environment` and the user's defaults; not
    // started. The composition root makes one: one installation is updated, by one updater.
    static UpdateManager* forRunningApp(const QuarryEnvironment& environment,
                                        std::shared_ptr<UserDefaults> defaults,
                                        QObject* parent = nullptr);

    // Writes one entry, under a category, to the product's log.
    using Log = std::function<void(const std::string& category, const std::string& message)>;

    // Makes the driver, then the updater over it. Entries, each starting with the subsystem,
    // go to `log`, else to the product's log.
    UpdateManager(std::unique_ptr<UpdateUserDriver> driver, const UpdaterFactory& makeUpdater,
                  Log log = {}, QObject* parent = nullptr);
    ~UpdateManager() override;

    void start();
    // Checks when the updater can; else says on the update button why it cannot (no update
    // source, or a check already under way).
    Q_INVOKABLE void checkForUpdates();
    static constexpr const char* busyText = "A check for updates is under way";

    UpdateUserDriver& userDriver() const { return *userDriver_; }
    Updater& updater() const { return *updater_; }

private:
    // Declared first, destroyed last: the updater calls into it until it is gone.
    std::unique_ptr<UpdateUserDriver> userDriver_;
    std::unique_ptr<Updater> updater_;
    Log log_;
    // Why the updater could not start (no update source, a package manager's install): what a
    // check asked for then says.
    std::optional<std::string> startFailure_;

    void log(const std::string& message);
};

} // namespace quarry
