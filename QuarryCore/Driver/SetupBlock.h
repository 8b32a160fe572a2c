#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Driver/LoginFlow.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// Where a tool is found, how it is installed and how the user signs in.
struct SetupBlock {
    std::vector<std::string> bins;
    // A leading "~" stands for the user's home folder.
    std::vector<std::string> knownPaths;
    std::optional<std::string> installHint;
    std::optional<std::string> installCommand;
    std::optional<std::string> docsURL;
    std::optional<LoginFlow> loginFlow;

    bool operator==(const SetupBlock&) const = default;
};
QY_RECORD(SetupBlock, bins, knownPaths, installHint, installCommand, docsURL, loginFlow)

} // namespace quarry
