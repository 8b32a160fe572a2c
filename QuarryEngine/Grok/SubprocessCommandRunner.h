#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Grok/CommandRunner.h"

namespace quarry {

// The runner for this machine. The child gets its own process group; on a time-out or a
// cancel the group gets SIGTERM, then SIGKILL after `killGrace`, and the child is reaped. The run
// ends when the child exits: what it left in the pipes by then is read, and anything it started
// in its group is killed, so nothing outlives the run (a descendant that must, leaves the group).
// The child's environment is the one the runner is handed with the request's set into it, minus
// the product's secrets.
class SubprocessCommandRunner : public CommandRunner {
public:
    static constexpr std::chrono::milliseconds killGrace{2000};

    explicit SubprocessCommandRunner(QuarryEnvironment environment)
        : environment_(std::move(environment)) {}

    CommandResult run(const CommandRequest& request, std::stop_token stop = {}) override;

    // The executable a command names: a path (relative to this program's folder) when it holds
    // a "/", else the first executable file on the PATH of `env`, else of `own`, else of
    // "/usr/bin:/bin:/usr/sbin:/sbin". Always absolute.
    static std::optional<std::filesystem::path>
    resolveExecutable(const std::string& command, const std::map<std::string, std::string>& env,
                      const QuarryEnvironment& own);

private:
    QuarryEnvironment environment_;
};

} // namespace quarry
