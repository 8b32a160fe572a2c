#pragma once

// Shared by the ToolCatalog*.cpp files only: the catalogue's rows, one function per area, in
// the order agents see them.

#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Contracts/ToolSpec.h"
#include "QuarryCore/Help/HelpTopicId.h"

namespace quarry::ToolCatalog {

inline std::string ref(std::string_view topicId) {
    return HelpTopicId::reference(topicId);
}

// The program itself (reachability, health, context, errors, help) and Grok and X asked
// directly.
std::vector<ToolSpec> programTools();
// Saved monitors: drafting, the saved definitions, their runs, schedule and caught posts.
std::vector<ToolSpec> monitorTools();
// Leads, replies, accounts and the user's voice.
std::vector<ToolSpec> leadTools();

} // namespace quarry::ToolCatalog
