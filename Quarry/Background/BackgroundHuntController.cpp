#include "Quarry/Background/BackgroundHuntController.h"
#include "Quarry/Background/BackgroundLog.h"

#include "Quarry/Models/Published.h"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Schedule/LaunchAgentSpec.h"
#include "QuarryEngine/Schedule/MonitorLaunchAgentController.h"
#include "QuarryEngine/Schedule/SystemdUserUnits.h"
#include "QuarryEngine/Support/LaunchAgentInspector.h"

namespace fs = std::filesystem;

namespace quarry {

namespace {

constexpr std::int64_t startInterval = 3600;
// systemctl answers at once unless the user manager hangs; the window must not hang with it.
constexpr std::chrono::seconds systemctlLimit{30};

std::string unitLabel() {
    return std::string(BackgroundHuntController::label);
}

std::string timerUnit() {
    // Appended in place: g++ 12 warns wrongly of the temporary's bounds in `unitLabel() + ...`.
    std::string unit = unitLabel();
    unit.append(".timer");
    return unit;
}

// The agent as the monitor-runner agent's writers describe one.
LaunchAgentSpec agentSpec(const std::string& executable, const QuarryEnvironment& environment) {
    LaunchAgentSpec spec;
    spec.label = unitLabel();
    spec.intervalSeconds = startInterval;
    spec.launchAgentsDirectory = SystemdUserUnits::userDirectory(environment);
    spec.logDirectory = QuarryPaths::support(environment) / "Logs";
    spec.programArguments = {executable, "--fire-due"};
    // The pass hunts the support folder and uses the settings of the app that turned it on,
    // not whatever systemd's own environment holds.
    spec.environment = MonitorLaunchAgentController::carriedSettings(environment);
    if (const auto home = environment.nonEmpty("QUARRY_HOME"))
        spec.environment.emplace("QUARRY_HOME", *home);
    spec.environment["PATH"] = BackgroundHuntController::pathVariable(environment);
    return spec;
}

// The agent's unit files in the folder systemd reads for the environment's user.
fs::path unitPath(const QuarryEnvironment& environment, const std::string& suffix) {
    return SystemdUserUnits::userDirectory(environment) / (unitLabel() + suffix);
}

std::string loadFailure(int status) {
    return "Couldn't load the background timer (systemctl " + std::to_string(status) + ")";
}

} // namespace

BackgroundHuntController::BackgroundHuntController(std::shared_ptr<const AppBundle> bundle,
                                                   QuarryEnvironment environment,
                                                   Systemctl systemctl, Log log, QObject* parent)
    : QObject(parent), bundle_(std::move(bundle)), environment_(std::move(environment)),
      systemctl_(systemctl ? std::move(systemctl)
                           : Systemctl([environment = environment_](const auto& arguments) {
                                 return runSystemctl(arguments, environment);
                             })),
      log_(log ? std::move(log) : Log([](const std::string& message) {
          QYLog::shared().log(backgroundLogCategory, message);
      })) {}

QString BackgroundHuntController::lastErrorText() const {
    return optionalText(lastError_);
}

fs::path BackgroundHuntController::plistPath(const QuarryEnvironment& environment) {
    return unitPath(environment, ".service");
}

fs::path BackgroundHuntController::standardOutPath(const QuarryEnvironment& environment) {
    return agentSpec({}, environment).standardOutPath();
}

fs::path BackgroundHuntController::standardErrorPath(const QuarryEnvironment& environment) {
    return agentSpec({}, environment).standardErrorPath();
}

std::string BackgroundHuntController::pathVariable(const QuarryEnvironment& environment) {
    return QuarryPaths::homeDirectory(environment).string() +
           "/.local/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
}

Result<std::string> BackgroundHuntController::renderUnits(const std::string& executable,
                                                          const QuarryEnvironment& environment) {
    return MonitorLaunchAgentController::renderUnits(agentSpec(executable, environment));
}

int BackgroundHuntController::runSystemctl(const std::vector<std::string>& arguments,
                                           const QuarryEnvironment& environment) {
    Subprocess::Options options;
    options.executable = "systemctl";
    const auto variables = environment.variables();
    options.environment.emplace(variables.begin(), variables.end());
    options.arguments = {"--user"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    Subprocess::RunOptions run;
    run.timeout = systemctlLimit;
    run.maxCapturedBytes = 4096;
    const auto result = Subprocess::run(options, run);
    if (!result.launched() || result.timedOut || !result.exit.exitCode) return -1;
    return *result.exit.exitCode;
}

void BackgroundHuntController::setEnabled(bool on) {
    publish(this, isEnabled_, on, &BackgroundHuntController::isEnabledChanged);
}

void BackgroundHuntController::setLastError(std::optional<std::string> message) {
    publish(this, lastError_, std::move(message), &BackgroundHuntController::lastErrorChanged);
}

void BackgroundHuntController::refresh() {
    // A unit left on disk that systemd does not run is not hunting.
    setEnabled(Files::exists(plistPath(environment_)) &&
               systemctl_({"is-enabled", "--quiet", timerUnit()}) == 0);
}

std::optional<std::string> BackgroundHuntController::writeAgent(const std::string& executable) {
    const LaunchAgentSpec spec = agentSpec(executable, environment_);
    auto units = SystemdUserUnits::render(spec.status(true), spec.label);
    if (auto* problem = std::get_if<std::string>(&units)) return *problem;
    const auto& unitFiles = std::get<SystemdUserUnits>(units);

    std::error_code ec;
    fs::create_directories(spec.launchAgentsDirectory, ec);
    if (ec) return ec.message();
    // The timer first: the service is what says the agent is on.
    const std::pair<fs::path, const std::string*> files[] = {
        {spec.timerPath(), &unitFiles.timer}, {spec.plistPath(), &unitFiles.service}};
    for (const auto& [path, text] : files) {
        if (auto written = Files::writeAtomically(path, *text);
            !written && !written.error().targetReplaced)
            return written.error().message;
    }
    return std::nullopt;
}

void BackgroundHuntController::enable() {
    setLastError(std::nullopt);
    const auto executable = bundle_->executablePath();
    if (!executable) {
        setLastError("Couldn't locate the Quarry executable to schedule.");
        return;
    }
    QuarryPaths::ensureDirectory(QuarryPaths::support(environment_) / "Logs");
    if (auto problem = writeAgent(executable->string())) {
        setLastError("Couldn't write the background agent: " + *problem);
        return;
    }
    const int status = reload();
    if (status != 0) {
        // Nothing runs unless systemd took the timer: the switch shows off, with the reason, and
        // no file is left to say otherwise at the next launch.
        removeFiles();
        setEnabled(false);
        setLastError(loadFailure(status));
        log_("background hunt not enabled: systemctl " + std::to_string(status));
        return;
    }
    setEnabled(true);
    log_("background hunt enabled (" + plistPath(environment_).string() + ")");
}

void BackgroundHuntController::disable() {
    setLastError(std::nullopt);
    bootout();
    removeFiles();
    setEnabled(false);
    log_("background hunt disabled");
}

void BackgroundHuntController::removeFiles() {
    std::error_code ec;
    fs::remove(unitPath(environment_, ".service"), ec);
    fs::remove(unitPath(environment_, ".timer"), ec);
}

bool BackgroundHuntController::repairIfStale() {
    const auto executable = bundle_->executablePath();
    if (!executable) return false;
    if (LaunchAgentInspector::needsRepair(plistPath(environment_).string(), executable->string())) {
        log_("repairing stale background-hunt agent path -> " + executable->string());
        enable();
        return true;
    }
    // A pass runs in the world the units carry: when the app now runs with other settings, the
    // units follow them.
    const auto installed =
        SystemdUserUnits::read(plistPath(environment_), unitPath(environment_, ".timer"));
    if (!installed ||
        installed->environment == agentSpec(executable->string(), environment_).environment)
        return false;
    log_("refreshing the background-hunt agent's settings");
    enable();
    return true;
}

int BackgroundHuntController::reload() {
    bootout();
    // systemd reads rewritten unit files only when asked to. A failed reload shows in the
    // enable that follows, whose status is the answer.
    (void)systemctl_({"daemon-reload"});
    const int status = systemctl_({"enable", "--now", timerUnit()});
    if (status == 0) return 0;
    // Enabling for every login failed; starting the timer still runs the passes this session.
    return systemctl_({"start", timerUnit()});
}

void BackgroundHuntController::bootout() {
    // A timer that was not loaded is as stopped as one this stops.
    (void)systemctl_({"disable", "--now", timerUnit()});
}

} // namespace quarry
