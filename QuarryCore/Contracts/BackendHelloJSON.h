/*
 * Declares a plain value type of four texts and a list of tools, compared member by member and
 * registered with QY_RECORD.
 */
#pragma once

#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// A compact hello record.
struct BackendHelloJSON {
    std::string name;
    std::string status;
    std::string mode;
    std::string warmGrok;
    std::vector<std::string> tools;
    bool operator==(const BackendHelloJSON&) const = default;
};
QY_RECORD(BackendHelloJSON, name, status, mode, warmGrok, tools)

} // namespace quarry
