/*
 * Turns a command request into one child process run and its outcome into a CommandResult. The
 * command is first resolved to a file, then the arguments, input, limits and filtered environment
 * go to Subprocess::run, and the captured output comes back as sanitized UTF-8. A command that
 * cannot be resolved or launched gives a not-launched result instead of an exit code.
 */
#include "QuarryEngine/Grok/SubprocessCommandRunner.h"

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Grok/GrokChildEnvironment.h"
#include "QuarryEngine/Platform/Subprocess.h"

namespace quarry {

std::optional<std::filesystem::path>
SubprocessCommandRunner::resolveExecutable(const std::string& command,
                                           const std::map<std::string, std::string>& env,
                                           const QuarryEnvironment& own) {
    if (command.empty()) return std::nullopt;
    if (command.find('/') != std::string::npos) return Subprocess::findExecutable(command, "");
    std::string searchPath = "/usr/bin:/bin:/usr/sbin:/sbin";
    // A PATH in the request wins even when it is empty; nothing is then found, because the later
    // choices are not tried.
    if (auto it = env.find("PATH"); it != env.end())
        searchPath = it->second;
    else if (auto ownPath = own.searchPath())
        searchPath = *ownPath;
    // Empty entries are dropped, not read as the current folder.
    std::size_t start = 0;
    // For "/a:/b" the entries start at 0 and 3. The last one has no colon, so its end is the size,
    // 5; start then becomes 6 and the loop stops.
    while (start <= searchPath.size()) {
        auto end = searchPath.find(':', start);
        if (end == std::string::npos) end = searchPath.size();
        if (end > start) {
            auto dir = searchPath.substr(start, end - start);
            if (auto found = Subprocess::findExecutable(command, dir)) return found;
        }
        start = end + 1;
    }
    return std::nullopt;
}

CommandResult SubprocessCommandRunner::run(const CommandRequest& request, std::stop_token stop) {
    // Resolved before the stop check, so an unknown command reports "command not found" even when
    // the run is already cancelled.
    auto executable = resolveExecutable(request.command, request.env, environment_);
    if (!executable) return CommandResult::notLaunched("command not found: " + request.command);
    CommandResult result;
    // A run cancelled before it starts starts nothing.
    if (stop.stop_requested()) {
        result.cancelled = true;
        return result;
    }

    Subprocess::Options options;
    options.executable = executable->string();
    options.arguments = request.args;
    // Every command of the Grok runtime may read text from X posts: the product's secrets stay
    // out of its environment.
    options.environment = GrokChildEnvironment::make(environment_, request.env);
    if (request.workingDirectory) options.workingDirectory = *request.workingDirectory;

    Subprocess::RunOptions runOptions;
    runOptions.input = request.standardInput;
    runOptions.timeout = request.timeout;
    runOptions.killGrace = killGrace;
    // -1 converts to the largest size_t, a cap that captured output cannot reach in practice.
    runOptions.maxCapturedBytes = static_cast<std::size_t>(-1);
    if (stop.stop_possible()) runOptions.stopToken = stop;

    auto ran = Subprocess::run(options, runOptions);
    if (ran.launchError) return CommandResult::notLaunched(ran.launchError->message);
    result.standardOutput = Text::sanitizedUTF8(ran.standardOutput);
    result.standardError = Text::sanitizedUTF8(ran.standardError);
    result.timedOut = ran.timedOut;
    result.cancelled = ran.cancelled;
    // After a time-out or cancel the exit code keeps its initial value and the flags tell the
    // story. Otherwise a child ended by a signal reports the bare number: SIGKILL gives 9, not a
    // shell's 137.
    if (!ran.timedOut && !ran.cancelled) {
        if (ran.exit.exitCode)
            result.exitCode = *ran.exit.exitCode;
        else if (ran.exit.signal)
            result.exitCode = *ran.exit.signal;
    }
    return result;
}

} // namespace quarry
