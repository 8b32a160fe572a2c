#pragma once

#include <string>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// The user's login shell, for every command that must run inside it.
struct LoginShell {
    // SHELL when set and not empty, else the shell of the password database, else /bin/sh
    // (there may be no /bin/zsh at all).
    static std::string defaultPath(const QuarryEnvironment& environment);
};

} // namespace quarry
