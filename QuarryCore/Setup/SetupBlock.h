#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Setup/LoginFlow.h"

namespace quarry {

// The set-up facts of one driver manifest: where to look for the tool, how to install it and
// how to sign in.
struct SetupBlock {
    std::vector<std::string> bins;
    // May begin with "~", expanded to the user's home folder by the runtime.
    std::vector<std::string> knownPaths;
    std::optional<std::string> installHint;
    std::optional<std::string> installCommand;
    std::optional<std::string> docsURL;
    std::optional<LoginFlow> loginFlow;
    bool operator==(const SetupBlock&) const = default;
};
QY_RECORD(SetupBlock, bins, knownPaths, installHint, installCommand, docsURL, loginFlow)

} // namespace quarry
