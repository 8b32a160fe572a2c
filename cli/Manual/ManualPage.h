#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quarry {

// quarryctl(1) in roff, written from the command catalogue.
struct ManualPage {
    static std::string roff();
    // Each variable the programs read that a user may set, with its meaning in roff.
    static const std::vector<std::pair<std::string, std::string>>& environmentVariables();
};

} // namespace quarry
