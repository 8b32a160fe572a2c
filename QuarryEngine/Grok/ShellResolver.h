#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarryEngine/Grok/CommandRunner.h"

namespace quarry {

// Asks the user's login shell, in one run, what `command -v` says for each of a list of names,
// so that tools reachable only through the shell's start-up files are found too.
class ShellResolver {
public:
    struct Resolution {
        std::string bin;
        // The shell's answer trimmed; empty when it printed nothing for the name.
        std::string raw;
        bool found() const { return !raw.empty(); }
        bool isPath() const { return !raw.empty() && raw.front() == '/'; }
        bool operator==(const Resolution&) const = default;
    };

    // `shellPath` is the shell to ask, usually the user's login shell (LoginShell::defaultPath).
    ShellResolver(std::shared_ptr<CommandRunner> commandRunner, std::string shellPath,
                  std::chrono::milliseconds timeout, std::optional<std::string> workingDirectory,
                  bool interactive);

    // One entry per distinct name; never fails (whatever goes wrong leaves names unresolved).
    // The run's exit, time-out and launch error are not looked at: the markers printed before
    // it ended count.
    std::map<std::string, Resolution> resolve(const std::vector<std::string>& names) const;

    // The script for `names`: one marker line per name, "<<<QYR:name|answer>>>".
    static std::string script(const std::vector<std::string>& names);
    // The markers found in a shell's output, later ones replacing earlier ones.
    static std::map<std::string, std::string> parseMarkers(const std::string& output);

    const std::string& shellPath() const { return shellPath_; }

private:
    std::shared_ptr<CommandRunner> commandRunner_;
    std::string shellPath_;
    std::chrono::milliseconds timeout_;
    std::optional<std::string> workingDirectory_;
    bool interactive_;
};

} // namespace quarry
