#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "QuarryCore/Agent/AgentJSONValue.h"
#include "QuarryCore/Agent/SuggestedAction.h"

namespace quarry::AgentWorkflowSurface {

// One suggested tool call, as the workflow documents and the audits both write them.
inline SuggestedAction
act(std::string tool, std::string reason,
    std::optional<std::map<std::string, AgentJSONValue>> args = std::nullopt) {
    return SuggestedAction{std::move(tool), std::move(args), std::move(reason)};
}

} // namespace quarry::AgentWorkflowSurface
