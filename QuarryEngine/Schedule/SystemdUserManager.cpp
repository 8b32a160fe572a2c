/*
 * Runs systemctl as a child process and folds each outcome into an Answer, either ok with the
 * output or a line telling why not. Everything goes through run, which looks the program up anew
 * on each call and keeps nothing between calls. Enabling and disabling a timer take two such
 * calls, whose order matters.
 */
#include "QuarryEngine/Schedule/SystemdUserManager.h"

#include <chrono>
#include <map>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Subprocess.h"

namespace quarry {

namespace {

// A user manager that does not answer must not hold a command or a switch for long.
constexpr std::chrono::seconds callTimeout{15};

// Trimming first drops leading blank lines, so the result is empty only when the text is blank
// throughout.
std::string firstLine(const std::string& text) {
    const auto trimmed = Text::trimWhitespaceAndNewlines(text);
    return trimmed.substr(0, trimmed.find('\n'));
}

} // namespace

SystemdUserManager::Answer
SystemdUserManager::run(const std::vector<std::string>& arguments) const {
    Answer answer;
    const auto path = environment_.value("PATH").value_or("/usr/bin:/bin");
    const auto systemctl = Subprocess::findExecutable("systemctl", path);
    if (!systemctl) {
        answer.error = "systemctl was not found on PATH";
        return answer;
    }
    Subprocess::Options options;
    options.executable = systemctl->string();
    options.arguments = {"--user"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    const auto variables = environment_.variables();
    options.environment = std::map<std::string, std::string>(variables.begin(), variables.end());
    Subprocess::RunOptions limits;
    limits.timeout = callTimeout;
    limits.maxCapturedBytes = 64 * 1024;
    const auto result = Subprocess::run(options, limits);
    // Filled in before success is judged, since commands such as is-active print their state and
    // still exit with a non-zero status.
    answer.output = Text::trimWhitespaceAndNewlines(result.standardOutput);
    if (result.succeeded()) {
        answer.ok = true;
        return answer;
    }
    // The most specific cause comes first: a launch failure or a timeout outranks whatever was
    // printed. The status is the last resort, with -1 when there is no exit code.
    if (result.launchError)
        answer.error = "systemctl could not be started: " + result.launchError->message;
    else if (result.timedOut)
        answer.error =
            "systemctl did not answer within " + std::to_string(callTimeout.count()) + " seconds";
    else if (const auto line = firstLine(result.standardError); !line.empty())
        answer.error = line;
    else
        answer.error =
            "systemctl exited with status " + std::to_string(result.exit.exitCode.value_or(-1));
    return answer;
}

SystemdUserManager::Answer SystemdUserManager::enableTimer(const std::string& timer) const {
    // systemd has to load freshly written unit files before it can enable them; when that fails,
    // enabling is not tried.
    if (auto reloaded = reload(); !reloaded.ok) return reloaded;
    return run({"enable", "--now", timer});
}

SystemdUserManager::Answer SystemdUserManager::disableTimer(const std::string& timer) const {
    auto disabled = run({"disable", "--now", timer});
    // The reload runs even after a failed disable, but its error is reported only when the disable
    // itself went well.
    const auto reloaded = reload();
    if (disabled.ok && !reloaded.ok) return reloaded;
    return disabled;
}

} // namespace quarry
