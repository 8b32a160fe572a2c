#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// How the user signs in to an agent command-line tool, and how a failed run tells that they
// are not signed in.
struct LoginFlow {
    std::string interactiveCommand;
    std::string instructions;
    // Compared without regard to letter case; empty entries are ignored.
    std::vector<std::string> authErrorPatterns;
    std::optional<std::string> docsURL;

    bool operator==(const LoginFlow&) const = default;
};
QY_RECORD(LoginFlow, interactiveCommand, instructions, authErrorPatterns, docsURL)

} // namespace quarry
