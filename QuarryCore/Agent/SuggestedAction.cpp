/*
 * Converts between help plans and suggested actions, copying tool and reason unchanged; a round
 * trip from a plan loses nothing.
 */
#include "QuarryCore/Agent/SuggestedAction.h"

namespace quarry {

SuggestedAction SuggestedAction::make(const HelpNextToolPlan& helpPlan) {
    SuggestedAction out{helpPlan.tool, std::nullopt, helpPlan.reason};
    if (helpPlan.args) {
        out.args.emplace();
        for (const auto& [key, text] : *helpPlan.args) out.args->emplace(key, AgentJSONValue(text));
    }
    return out;
}

HelpNextToolPlan SuggestedAction::stringOnlyHelpPlan() const {
    HelpNextToolPlan out{tool, std::nullopt, reason};
    // Absent arguments stay absent, but a map whose values are all non-strings becomes an empty
    // map.
    if (args) {
        out.args.emplace();
        for (const auto& [key, value] : *args)
            if (const auto* text = value.ifString()) out.args->emplace(key, *text);
    }
    return out;
}

} // namespace quarry
