#pragma once

#include <map>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// A help topic's proposed next tool call, with its arguments as texts.
struct HelpNextToolPlan {
    std::string tool;
    std::optional<std::map<std::string, std::string>> args;
    std::string reason;
    bool operator==(const HelpNextToolPlan&) const = default;
};
QY_RECORD(HelpNextToolPlan, tool, args, reason)

} // namespace quarry
