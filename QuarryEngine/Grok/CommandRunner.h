#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "QuarryEngine/Grok/CommandResult.h"

namespace quarry {

// One command to run to its end.
struct CommandRequest {
    // A bare name (looked up in PATH) or a path.
    std::string command;
    // Passed as they are; no shell is involved.
    std::vector<std::string> args;
    // Written to the child's standard input, which is then closed. Absent: the child reads the
    // null device, never this program's own standard input.
    std::optional<std::string> standardInput;
    // Added to this program's environment for the child (a name given here replaces it).
    std::map<std::string, std::string> env;
    std::optional<std::string> workingDirectory;
    std::chrono::milliseconds timeout{60000};
};

// Runs the external commands of the Grok runtime (login-shell lookups, version and smoke checks,
// one-shot calls). Injected, so that a caller can refuse or script every command.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Never throws: every outcome, nothing started included, is a result. Stopping `stop`
    // cancels the run.
    virtual CommandResult run(const CommandRequest& request, std::stop_token stop = {}) = 0;
};

} // namespace quarry
