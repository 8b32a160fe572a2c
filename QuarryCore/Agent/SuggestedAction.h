#pragma once

#include <map>
#include <optional>
#include <string>

#include "QuarryCore/Agent/AgentJSONValue.h"
#include "QuarryCore/Agent/HelpNextToolPlan.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One tool call proposed to the agent.
struct SuggestedAction {
    std::string tool;
    std::optional<std::map<std::string, AgentJSONValue>> args;
    std::string reason;

    // From a help topic's plan: every argument becomes a string value.
    static SuggestedAction make(const HelpNextToolPlan& helpPlan);
    // The plan this action corresponds to; arguments that are not strings are dropped.
    HelpNextToolPlan stringOnlyHelpPlan() const;

    bool operator==(const SuggestedAction&) const = default;
};
QY_RECORD(SuggestedAction, tool, args, reason)

} // namespace quarry
