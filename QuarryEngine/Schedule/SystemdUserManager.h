#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// The user's systemd manager, asked through `systemctl --user` found on the environment's PATH
// and run in that environment (its session bus and runtime folder). Every call is bounded in
// time; none is given a shell.
class SystemdUserManager {
public:
    struct Answer {
        bool ok = false;
        // Standard output, trimmed.
        std::string output;
        // Why not, in a line: systemctl's own first line of standard error, or that it is
        // missing or did not answer in time.
        std::optional<std::string> error;
    };

    explicit SystemdUserManager(QuarryEnvironment environment)
        : environment_(std::move(environment)) {}

    // `systemctl --user <arguments>`.
    Answer run(const std::vector<std::string>& arguments) const;

    // Reloads the units, then enables and starts `timer`; what was done, or why not.
    Answer enableTimer(const std::string& timer) const;
    // Stops and disables `timer`, then reloads the units (after they were removed).
    Answer disableTimer(const std::string& timer) const;
    Answer reload() const { return run({"daemon-reload"}); }

private:
    QuarryEnvironment environment_;
};

} // namespace quarry
