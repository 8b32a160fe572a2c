/*
 * Installs, inspects, repairs and removes the systemd user service and timer that start the
 * monitor pass at intervals. Each action builds a fresh spec from the request and the environment,
 * settles the program path, lays the installed units' values over the spec and renders the units;
 * only then does it branch. Install writes both files before asking systemd to enable the timer,
 * uninstall disables the timer before deleting them, and repair edits just the lines it owns. What
 * is installed is read from the unit files and from systemd each time.
 */
#include "QuarryEngine/Schedule/MonitorLaunchAgentController.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include <unicode/utf8.h>
#include <unistd.h>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/ServiceURL.h"
#include "QuarryEngine/Schedule/SystemdUserManager.h"
#include "QuarryEngine/Schedule/SystemdUserUnits.h"

namespace fs = std::filesystem;

namespace quarry {

namespace {

// The limit in seconds, one day, that formatSeconds holds a stagger to in both directions.
constexpr double longestStagger = 86400;

// The envelope every failure of the agent's files reaches the caller as.
ErrorEnvelope agentFailed(const std::string& message) {
    return ErrorEnvelope::fromCatalog("MONITOR_LAUNCH_AGENT_FAILED", message);
}

// /proc/self/cmdline holds the arguments with a zero byte after each, so a start as "quarryctl
// monitor" gives "quarryctl". It is the text the program was started with, which may be a bare
// name or a relative path. A file that cannot be opened reads as empty and gives none.
std::optional<std::string> runningProgramArgument() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.empty()) return std::nullopt;
    return all.substr(0, all.find('\0'));
}

std::optional<std::string> ownExecutable() {
    char buffer[PATH_MAX];
    // readlink writes no ending zero byte, so the string is built from the returned length; an
    // error (-1) or an empty link gives none before that length is used.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    std::string path(buffer, static_cast<std::size_t>(n));
    // A replaced binary reads "<path> (deleted)"; launchd could not start that.
    if (!Files::isExecutableFile(path)) return std::nullopt;
    return path;
}

// Looks through the folders of the search path in order for an executable of that name and returns
// its real path with links resolved. Only absolute folders count, so that the result does not hang
// on the working directory: of ":bin:/usr/bin" just /usr/bin is tried. A name with a slash is a
// path already and is refused.
std::optional<std::string> searchPath(const std::string& name,
                                      const QuarryEnvironment& environment) {
    const auto path = environment.searchPath();
    if (!path || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    std::string_view rest(*path);
    while (true) {
        const auto colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        if (!folder.empty() && folder.front() == '/') {
            const fs::path candidate = fs::path(folder) / name;
            if (Files::isExecutableFile(candidate)) {
                char resolved[PATH_MAX];
                if (::realpath(candidate.c_str(), resolved)) return std::string(resolved);
            }
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

MonitorLaunchAgentResult failure(MonitorLaunchAgentAction action,
                                 const MonitorLaunchAgentStatus& status,
                                 const std::string& message) {
    return MonitorLaunchAgentResult{false,        action,  status,
                                    std::nullopt, message, agentFailed(message)};
}

// A variable of the environment that installs the agent which its passes read too: the
// services, models and mail authority the product is set to, and the XDG folders that decide
// where the support folder and the user defaults are. Secrets (keys, tokens, the mail password)
// are never among them: they stay in the vault.
bool carriedSetting(std::string_view name) {
    // The names here serve two ends: install writes them into the service, and ownsVariable lets
    // repair change them. A name added here therefore also gives repair the right over a line the
    // user may have written by hand.
    static constexpr std::string_view carried[] = {
        "QUARRY_SMTP_CA_FILE",   "QUARRY_EMAIL_ENDPOINT", "QUARRY_JUDGE_ENDPOINT",
        "QUARRY_JUDGE_MODEL",    "QUARRY_LLM_BASE_URL",   "QUARRY_LLM_MODEL",
        "QUARRY_REPLY_ENDPOINT", "QUARRY_X_API_BASE_URL", "QUARRY_DEBUG",
        "XDG_DATA_HOME",         "XDG_CONFIG_HOME"};
    return std::find(std::begin(carried), std::end(carried), name) != std::end(carried);
}

// The Result of the service's last run as `systemctl show` gives it with its start time: "never
// run" while systemd has no start time for it (a service that never ran reads "success").
std::optional<std::string> lastRunWord(const std::string& shown) {
    std::optional<std::string> result, started;
    std::string_view rest(shown);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end);
        if (line.starts_with("Result=")) result = std::string(line.substr(7));
        if (line.starts_with("ExecMainStartTimestampMonotonic="))
            started = std::string(line.substr(32));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    if (!result || result->empty()) return std::nullopt;
    // A Result of "success" with a start time of "0" gives "never run"; with "512345" it gives
    // "success". When the start line is missing altogether, the Result is passed on as it stands.
    if (started && (started->empty() || *started == "0")) return std::string("never run");
    return result;
}

// The status with what the user's systemd manager says of the timer, when its units are there.
MonitorLaunchAgentStatus withSystemdState(MonitorLaunchAgentStatus status,
                                          const LaunchAgentSpec& spec,
                                          const QuarryEnvironment& environment) {
    // Without a timer file systemd is not asked at all, and the status goes back as it came.
    if (!Files::exists(spec.timerPath())) return status;
    const SystemdUserManager manager(environment);
    // Turns an answer into one word or none, looking at its text and not at ok; text of several
    // lines is taken for a message rather than a state.
    const auto word = [](const SystemdUserManager::Answer& answer) -> std::optional<std::string> {
        // is-enabled and is-active print their word with a failing status too ("disabled").
        if (answer.output.empty() || answer.output.find('\n') != std::string::npos)
            return std::nullopt;
        return answer.output;
    };
    status.timerEnabled = word(manager.run({"is-enabled", status.label + ".timer"}));
    status.timerActive = word(manager.run({"is-active", status.label + ".timer"}));
    const auto shown = manager.run(
        {"show", "--property=Result,ExecMainStartTimestampMonotonic", status.label + ".service"});
    if (shown.ok) status.lastResult = lastRunWord(shown.output);
    return status;
}

// Whether systemd runs the timer: enabled and active.
bool timerRunning(const MonitorLaunchAgentStatus& status) {
    // An unset word compares unequal to both, so a manager that gave no answer counts as not
    // running.
    return status.timerEnabled == "enabled" && status.timerActive == "active";
}

// Writes the agent's two units into the user's unit folder; the reason when one cannot be written.
std::optional<std::string> writeUnits(const MonitorLaunchAgentStatus& agent,
                                      const LaunchAgentSpec& spec) {
    auto rendered = SystemdUserUnits::render(agent, spec.label);
    if (auto* problem = std::get_if<std::string>(&rendered)) return *problem;
    const auto& units = std::get<SystemdUserUnits>(rendered);
    std::error_code ec;
    fs::create_directories(spec.launchAgentsDirectory, ec);
    if (ec) return ec.message();
    // The service carries the settings the pass needs, an address with its password among them:
    // the user's alone.
    if (auto written = Files::writeAtomically(spec.plistPath(), units.service, Files::secretMode);
        !written && !written.error().targetReplaced)
        return written.error().message;
    // The timer goes last, so that a failure at the service leaves no new timer for a service that
    // was not written. An error with targetReplaced set is passed over for both files; other
    // errors end the writing.
    if (auto written = Files::writeAtomically(spec.timerPath(), units.timer);
        !written && !written.error().targetReplaced)
        return written.error().message;
    return std::nullopt;
}

// Whether the service skips its run when the program it names is gone, as repair writes it.
bool conditionCurrent(const fs::path& service, const MonitorLaunchAgentStatus& installed) {
    // Compares against the condition line as it would be made for the installed program. If there
    // is nothing to compare with, the answer is true, so that this test alone does not set off a
    // rewrite.
    const auto lines = SystemdUserUnits::serviceLines(installed);
    const auto* made = std::get_if<SystemdUserUnits::ServiceLines>(&lines);
    if (!made || !made->condition) return true;
    const auto read = Files::read(service);
    // The condition must fill a whole line, at the very start or after a line break, so that a
    // longer line containing the same text does not pass. A unit that cannot be read counts as out
    // of date.
    return read.ok() && (read.bytes.starts_with(*made->condition + "\n") ||
                         read.bytes.find("\n" + *made->condition + "\n") != std::string::npos);
}

// Repair's writing: only the lines it owns change (the program, its condition and the carried
// settings), so that what the user added to the units stays; a timer that is gone is written.
std::optional<std::string> rewriteOwnedLines(const MonitorLaunchAgentStatus& fixed,
                                             const LaunchAgentSpec& spec) {
    auto made = SystemdUserUnits::serviceLines(fixed);
    if (auto* problem = std::get_if<std::string>(&made)) return *problem;
    const auto installed = Files::read(spec.plistPath());
    if (!installed.ok()) return std::string("the service unit could not be read");
    const auto service = SystemdUserUnits::withServiceLines(
        installed.bytes, std::get<SystemdUserUnits::ServiceLines>(made),
        &MonitorLaunchAgentController::ownsVariable);
    if (auto written = Files::writeAtomically(spec.plistPath(), service, Files::secretMode);
        !written && !written.error().targetReplaced)
        return written.error().message;
    // A timer that is there is left untouched, interval included. A missing one is rendered from
    // the repaired status, and the service text of that rendering is not used.
    if (Files::exists(spec.timerPath())) return std::nullopt;
    auto rendered = SystemdUserUnits::render(fixed, spec.label);
    if (auto* problem = std::get_if<std::string>(&rendered)) return *problem;
    if (auto written =
            Files::writeAtomically(spec.timerPath(), std::get<SystemdUserUnits>(rendered).timer);
        !written && !written.error().targetReplaced)
        return written.error().message;
    return std::nullopt;
}

} // namespace

// QUARRY_HOME is owned but is not a carried setting, because spec settles it by itself: the
// request's value first, then the environment's. Repair compares just the variables this accepts.
bool MonitorLaunchAgentController::ownsVariable(std::string_view name) {
    return name == "QUARRY_HOME" || carriedSetting(name);
}

std::map<std::string, std::string>
MonitorLaunchAgentController::carriedSettings(const QuarryEnvironment& environment) {
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : environment.variables())
        // A blank setting is no setting: the pass's own default holds.
        if (carriedSetting(name) && !value.empty()) out.emplace(name, value);
    return out;
}

std::string MonitorLaunchAgentController::sanitizedLabel(std::string_view label) {
    const std::string text = Text::trimWhitespaceAndNewlines(label);
    if (text.empty()) return std::string(defaultLabel);
    std::string out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    // U8_NEXT moves i past one whole character and makes c negative for ill-formed bytes, so a
    // refused character gives a single dash whatever its length in bytes: "my agent/ü" becomes
    // "my-agent--". No slash survives, so the label stays within one file name.
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        out += kept ? static_cast<char>(c) : '-';
    }
    return out;
}

std::optional<std::string>
MonitorLaunchAgentController::trimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string out = Text::trimWhitespaceAndNewlines(*text);
    if (out.empty()) return std::nullopt;
    return out;
}

std::string MonitorLaunchAgentController::formatSeconds(double seconds) {
    // NaN has to go first, since std::clamp does not deal with it. The clamp then keeps the cast
    // to long long in range. 90 gives "90", 2.5 gives "2.500" and 100000 gives "86400".
    if (std::isnan(seconds)) seconds = 0;
    seconds = std::clamp(seconds, -longestStagger, longestStagger);
    if (seconds == std::round(seconds))
        return std::to_string(static_cast<long long>(std::round(seconds)));
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// Builds the wished agent without looking at what is installed; folders and program named in the
// request win over the defaults, and blank ones count as not given. The program may still be a
// bare name here, which apply replaces when it finds a path.
LaunchAgentSpec MonitorLaunchAgentController::spec(const MonitorLaunchAgentRequest& request,
                                                   const QuarryEnvironment& environment) {
    LaunchAgentSpec spec;
    spec.label = sanitizedLabel(request.label);
    if (auto folder = trimmed(request.launchAgentsDirectory))
        spec.launchAgentsDirectory = *folder;
    else
        spec.launchAgentsDirectory = SystemdUserUnits::userDirectory(environment);
    if (auto folder = trimmed(request.logDirectory))
        spec.logDirectory = *folder;
    else
        spec.logDirectory = QuarryPaths::support(environment) / "Logs";
    std::string program = "quarryctl";
    if (auto given = trimmed(request.qryPath))
        program = *given;
    else if (auto argument = runningProgramArgument())
        program = *argument;
    const auto home = environment.quarryHome();
    auto override = trimmed(request.quarryHome);
    if (!override && home) override = trimmed(*home);

    // The program must stay in front: apply and repair exchange the first element and leave the
    // rest.
    spec.programArguments = {program,  "monitor", "schedule",   "fire-due",
                             "--json", "--model", request.model};
    if (!request.fresh) spec.programArguments.push_back("--resume");
    spec.programArguments.push_back("--stagger-seconds");
    spec.programArguments.push_back(formatSeconds(request.staggerSeconds));
    if (override) spec.environment.emplace("QUARRY_HOME", *override);
    // What a pass reads must not live only in the environment of the process that installed
    // it: the product's settings in effect go along, secrets never (they stay in the vault).
    spec.environment.merge(carriedSettings(environment));
    // An interval below a minute, zero and negative ones included, becomes 60.
    spec.intervalSeconds = std::max<std::int64_t>(request.intervalSeconds, 60);
    return spec;
}

// A path asked for is taken or refused, never swapped for another: "bin/quarryctl" asked for in
// /opt means /opt/bin/quarryctl. Without one the running binary is tried, then its name (or
// quarryctl) on the search path, which can still find a program when the running file was
// replaced.
Result<std::string>
MonitorLaunchAgentController::installableProgram(const std::optional<std::string>& requested,
                                                 const QuarryEnvironment& environment) {
    if (auto given = trimmed(requested)) {
        const fs::path absolute = fs::absolute(fs::path(*given)).lexically_normal();
        if (!Files::isExecutableFile(absolute))
            return agentFailed(absolute.string() + " is not an executable file");
        return absolute.string();
    }
    if (auto own = ownExecutable()) return *own;
    const auto argument = runningProgramArgument();
    const std::string name =
        argument && !argument->empty() ? fs::path(*argument).filename().string() : "quarryctl";
    if (auto found = searchPath(name, environment)) return *found;
    return agentFailed("no executable program path was found");
}

// Starts from the spec's own values and lays what the units say over them, so an interval or log
// path the units lack shows the spec's. A service file that is there but cannot be read as a unit
// gives the same as none; health tells the two apart.
MonitorLaunchAgentStatus MonitorLaunchAgentController::status(const LaunchAgentSpec& spec) {
    if (!Files::exists(spec.plistPath())) return spec.status(false);
    auto installed = SystemdUserUnits::read(spec.plistPath(), spec.timerPath());
    if (!installed) return spec.status(false);
    MonitorLaunchAgentStatus out = spec.status(true);
    out.programArguments = std::move(installed->programArguments);
    out.environment = std::move(installed->environment);
    out.runAtLoad = installed->runAtLoad;
    if (installed->intervalSeconds) out.startInterval = *installed->intervalSeconds;
    if (installed->standardOutPath) out.standardOutPath = *installed->standardOutPath;
    if (installed->standardErrorPath) out.standardErrorPath = *installed->standardErrorPath;
    return out;
}

// The order of the tests decides the answer: a program that is gone is reported as stale before
// the timer is looked at, and systemd is asked last. Only the agent with the default label in the
// default folder is judged.
LaunchAgentStatus MonitorLaunchAgentController::health(const QuarryEnvironment& environment) {
    MonitorLaunchAgentRequest request{};
    request.action = MonitorLaunchAgentAction::status;
    request.label = std::string(defaultLabel);
    const auto agent = spec(request, environment);
    if (!Files::exists(agent.plistPath())) return LaunchAgentStatus::notInstalled;
    const auto installed = status(agent);
    if (!installed.installed) return LaunchAgentStatus::unknown;
    if (!Files::exists(installed.programArguments.front())) return LaunchAgentStatus::stale;
    if (!Files::exists(agent.timerPath())) return LaunchAgentStatus::inactive;
    const auto state = withSystemdState(installed, agent, environment);
    // No word on either question is reported as unknown, which is kept apart from a timer known to
    // be stopped.
    if (!state.timerEnabled && !state.timerActive) return LaunchAgentStatus::unknown;
    return timerRunning(state) ? LaunchAgentStatus::current : LaunchAgentStatus::inactive;
}

// Renders the spec as an installed agent would look, without writing anything; a spec that cannot
// be rendered comes back as an error envelope.
Result<std::string> MonitorLaunchAgentController::renderUnits(const LaunchAgentSpec& spec) {
    auto units = SystemdUserUnits::render(spec.status(true), spec.label);
    if (auto* problem = std::get_if<std::string>(&units)) return agentFailed(*problem);
    return std::get<SystemdUserUnits>(units).listing(spec.launchAgentsDirectory, spec.label);
}

MonitorLaunchAgentResult
MonitorLaunchAgentController::apply(const MonitorLaunchAgentRequest& request) const {
    const auto action = request.action;
    LaunchAgentSpec agent = spec(request, environment_);
    std::optional<std::string> programProblem;
    // Install and repair write a path systemd can start, never the bare first argument; print
    // and status show the path install would write.
    auto installable = installableProgram(request.qryPath, environment_);
    if (installable.ok()) {
        agent.programArguments.front() = installable.value();
    } else {
        programProblem = installable.error().message;
        if (auto given = trimmed(request.qryPath))
            agent.programArguments.front() =
                fs::absolute(fs::path(*given)).lexically_normal().string();
    }
    // Taken after the program path is settled, so that an agent not yet installed is shown with
    // the path install would write; an installed one shows its own.
    const MonitorLaunchAgentStatus current = status(agent);
    // A spec that cannot be rendered ends whichever action was asked for, before anything on disk
    // changes.
    auto rendered = renderUnits(agent);
    if (!rendered.ok())
        return failure(action, current,
                       "Could not render the systemd user units: " + rendered.error().message);
    // What is shown of the units keeps a password in a carried address out of sight.
    const std::string unitsText = ServiceURL::userInfoMasked(rendered.value());
    const std::string unitPath = agent.plistPath().string();
    const auto timer = agent.label + ".timer";

    switch (action) {
    case MonitorLaunchAgentAction::render:
        return {true, action, current, unitsText, "systemd user units rendered", std::nullopt};
    case MonitorLaunchAgentAction::status:
        return {true,
                action,
                withSystemdState(current, agent, environment_),
                std::nullopt,
                current.installed ? "background runner installed"
                                  : "background runner not installed",
                std::nullopt};
    case MonitorLaunchAgentAction::install: {
        if (programProblem)
            return failure(action, current,
                           "Could not install the systemd user units: " + *programProblem);
        std::error_code ec;
        fs::create_directories(agent.logDirectory, ec);
        if (ec)
            return failure(action, current,
                           "Could not install the systemd user units: " + ec.message());
        if (auto problem = writeUnits(agent.status(true), agent))
            return failure(action, current,
                           "Could not install the systemd user units: " + *problem);
        // The answer to enabling is not enough by itself: systemd is asked again afterwards, and
        // only a timer both enabled and active makes the install a success.
        const auto enabled = SystemdUserManager(environment_).enableTimer(timer);
        const auto installed = withSystemdState(status(agent), agent, environment_);
        if (enabled.ok && timerRunning(installed))
            return {true, action, installed, unitsText,
                    // Callers read this text: what systemd did is said apart.
                    "installed background runner at " + unitPath, std::nullopt,
                    "enabled and started " + timer +
                        " (systemctl --user daemon-reload; "
                        "systemctl --user enable --now " +
                        timer + ")"};
        // The units stay for a manager that starts later; the runner does not run until then.
        const std::string why = !enabled.ok ? enabled.error.value_or("unknown error")
                                            : "systemd reports it " +
                                                  installed.timerEnabled.value_or("unknown") +
                                                  ", " + installed.timerActive.value_or("unknown");
        auto error =
            agentFailed("The background runner's timer " + timer + " is not active: " + why);
        error.fixCommand = SystemdUserUnits::enableCommand(agent.label);
        return {false,
                action,
                installed,
                unitsText,
                error.message,
                error,
                "wrote " + agent.label + ".service and " + timer +
                    " but systemd could not start the timer: " + why +
                    "; start it with: " + SystemdUserUnits::enableCommand(agent.label)};
    }
    case MonitorLaunchAgentAction::uninstall: {
        const SystemdUserManager manager(environment_);
        // Stopped while systemd still knows the unit; forgotten once its files are gone.
        std::optional<SystemdUserManager::Answer> disabled;
        if (Files::exists(agent.timerPath())) disabled = manager.run({"disable", "--now", timer});
        // This is the link systemctl enable makes for a timer wanted by timers.target. It is
        // removed here too, for when systemd could not do so, and is tested for as a link as well,
        // because the timer file it may point to is removed one step earlier.
        const fs::path enabled = agent.launchAgentsDirectory / "timers.target.wants" / timer;
        std::error_code ec;
        for (const auto& unit : {agent.plistPath(), agent.timerPath(), enabled}) {
            if (Files::exists(unit) || Files::isSymlink(unit)) fs::remove(unit, ec);
            if (ec)
                return failure(action, current,
                               "Could not remove the systemd user units: " + ec.message());
        }
        std::string note = "removed systemd user units " + agent.label + ".service and " + timer;
        // A timer systemd could not stop does not fail the removal, since the files are gone by
        // now; it is only told in the note. When there was no timer file nothing was asked, and
        // nothing is said.
        if (disabled && !disabled->ok)
            note +=
                "; systemd could not stop the timer: " + disabled->error.value_or("unknown error");
        else if (disabled)
            note += "; stopped and disabled " + timer;
        if (const auto reloaded = manager.reload(); !reloaded.ok)
            note += "; run systemctl --user daemon-reload so that systemd forgets them (" +
                    reloaded.error.value_or("unknown error") + ")";
        return {true,
                action,
                status(agent),
                std::nullopt,
                "removed background runner at " + unitPath,
                std::nullopt,
                note};
    }
    case MonitorLaunchAgentAction::repair:
        break;
    }

    // Repair: a program that is gone is replaced, and the carried settings become those in
    // effect now; the rest of the units stays as installed.
    if (!current.installed)
        return {true,
                action,
                current,
                std::nullopt,
                "no background runner installed \u2014 nothing to repair",
                std::nullopt};
    // Repair replaces a program only when it is gone; a present one stays even if the request
    // names another.
    const bool present =
        !current.programArguments.empty() && Files::exists(current.programArguments.front());
    // Variables the user added to the units are theirs, not settings repair brings along.
    std::map<std::string, std::string> carried;
    for (const auto& [name, value] : current.environment)
        if (ownsVariable(name)) carried.emplace(name, value);
    // Equality works both ways: a setting changed, newly set or no longer set leads to a rewrite.
    // With QUARRY_DEBUG in the unit but not in the environment, the maps differ and repair goes
    // on.
    const bool sameSettings = carried == agent.environment;
    if (present && sameSettings && conditionCurrent(agent.plistPath(), current))
        return {true,
                action,
                current,
                std::nullopt,
                "background runner already points at a present executable",
                std::nullopt};
    // An unknown program path matters only when the installed one is gone; a refresh of the
    // settings goes on without it.
    if (!present && (programProblem || agent.programArguments.empty() ||
                     agent.programArguments.front().empty()))
        return failure(action, current,
                       std::string("current quarryctl path is unknown; cannot repair") +
                           (programProblem ? ": " + *programProblem : ""));
    // Starting from the installed status keeps the interval, the log paths and the remaining
    // arguments as they are.
    MonitorLaunchAgentStatus fixed = current;
    if (!present) fixed.programArguments.front() = agent.programArguments.front();
    fixed.environment = agent.environment;
    const std::string program = fixed.programArguments.front();
    if (auto problem = rewriteOwnedLines(fixed, agent))
        return failure(action, current,
                       "Could not write the repaired systemd user units: " + *problem);
    const auto after = status(agent);
    // A reload that fails leaves the repair a success, as the files are already written; the note
    // tells of it.
    const auto reloaded = SystemdUserManager(environment_).reload();
    auto files = Files::read(agent.plistPath());
    auto timerFile = Files::read(agent.timerPath());
    return {
        true, action, withSystemdState(after, agent, environment_),
        files.ok() && timerFile.ok()
            ? std::optional<std::string>("# " + agent.plistPath().string() + "\n" + files.bytes +
                                         "\n# " + agent.timerPath().string() + "\n" +
                                         timerFile.bytes)
            : std::nullopt,
        // Callers read this text: the note on the units is the front end's to give.
        present ? std::string("refreshed the background runner's settings")
                : "repaired background runner executable -> " + program,
        std::nullopt,
        reloaded.ok
            ? "rewrote " + agent.label + ".service and " + timer + "; systemd reloaded them"
            : "rewrote " + agent.label + ".service and " + timer +
                  "; systemd could not reload them: " + reloaded.error.value_or("unknown error")};
}

} // namespace quarry
