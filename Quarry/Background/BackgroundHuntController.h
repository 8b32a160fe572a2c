#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QString>

#include "Quarry/Platform/AppBundle.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Error/Result.h"

namespace quarry {

// Owns the per-user agent that runs the app's windowless pass ("--fire-due") at load and every
// hour while the app is closed: a systemd user service and its timer, driven with
// `systemctl --user` (no property list is written). Its files are placed by the environment it is
// given (home, support and configuration folders), and systemctl runs in that environment. Lives on
// the main thread; every operation waits for the commands it runs.
class BackgroundHuntController : public QObject {
    Q_OBJECT
    // The service unit is in place and systemd has the timer enabled (as last read, written or
    // removed here).
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    // Why the last enable failed; empty when it did not.
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    // Runs `systemctl --user` with the arguments: the exit status, or -1 when it could not be
    // started or did not end in time. Absent: the real one, in the controller's environment.
    using Systemctl = std::function<int(const std::vector<std::string>& arguments)>;
    // Where the controller's log lines go (category "background").
    using Log = std::function<void(const std::string& message)>;

    static constexpr std::string_view label = "com.quarry.background-hunt";

    BackgroundHuntController(std::shared_ptr<const AppBundle> bundle, QuarryEnvironment environment,
                             Systemctl systemctl = {}, Log log = {}, QObject* parent = nullptr);

    bool isEnabled() const { return isEnabled_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    QString lastErrorText() const;

    // Reads whether the property list exists; nothing else.
    Q_INVOKABLE void refresh();
    // Writes the agent's files for the running executable and loads it.
    Q_INVOKABLE void enable();
    // Unloads the agent and removes its files.
    Q_INVOKABLE void disable();
    // Rewrites and reloads an installed agent whose program is not the running executable, or
    // whose carried settings (support folder, QUARRY_* settings, PATH) are not the app's now;
    // whether it did. Never installs one.
    Q_INVOKABLE bool repairIfStale();
    // Unloads and loads the agent: 0 when it loaded, else the fallback's status.
    int reload();
    // Unloads the agent; the outcome does not matter (it may not be loaded).
    void bootout();

    // The service unit, ~/.config/systemd/user/com.quarry.background-hunt.service: its presence
    // says the agent is on.
    static std::filesystem::path plistPath(const QuarryEnvironment& environment);
    // The support folder's Logs/com.quarry.background-hunt.{out,err}.log.
    static std::filesystem::path standardOutPath(const QuarryEnvironment& environment);
    static std::filesystem::path standardErrorPath(const QuarryEnvironment& environment);
    // The pass's PATH: the user's own bin folder first, then the usual ones. It also gets the
    // app's support folder and the settings in effect (never a secret).
    static std::string pathVariable(const QuarryEnvironment& environment);
    // The agent's two units for `executable`, as `print` lists them; the reason (as
    // MONITOR_LAUNCH_AGENT_FAILED) when they cannot be written.
    static Result<std::string> renderUnits(const std::string& executable,
                                           const QuarryEnvironment& environment);

    // The real systemctl, in `environment`, bounded by a time limit, its output discarded.
    static int runSystemctl(const std::vector<std::string>& arguments,
                            const QuarryEnvironment& environment);

Q_SIGNALS:
    void isEnabledChanged();
    void lastErrorChanged();

private:
    void setEnabled(bool on);
    void setLastError(std::optional<std::string> message);
    // Writes the two units; the reason when one could not be written.
    std::optional<std::string> writeAgent(const std::string& executable);
    // Removes both units, whichever are there.
    void removeFiles();

    std::shared_ptr<const AppBundle> bundle_;
    QuarryEnvironment environment_;
    Systemctl systemctl_;
    Log log_;
    bool isEnabled_ = false;
    std::optional<std::string> lastError_;
};

} // namespace quarry
