#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// How the user signs in to an agent command-line tool, and which output means "signed out".
struct LoginFlow {
    std::string interactiveCommand;
    std::string instructions;
    // Lower-case fragments, matched against the lower-cased smoke-test output.
    std::vector<std::string> authErrorPatterns;
    std::optional<std::string> docsURL;
    bool operator==(const LoginFlow&) const = default;
};
QY_RECORD(LoginFlow, interactiveCommand, instructions, authErrorPatterns, docsURL)

} // namespace quarry
