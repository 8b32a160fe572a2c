#pragma once

#include <map>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The step an agent should take first, with its arguments as texts.
struct AgentNextAction {
    std::string kind;
    std::string tool;
    std::optional<std::map<std::string, std::string>> args;
    std::optional<std::string> reason;
    bool operator==(const AgentNextAction&) const = default;
};
QY_RECORD(AgentNextAction, kind, tool, args, reason)

} // namespace quarry
