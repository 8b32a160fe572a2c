#pragma once

#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One monitor template named to an agent.
struct AgentTemplateRef {
    std::string id;
    std::string name;
    bool operator==(const AgentTemplateRef&) const = default;
};
QY_RECORD(AgentTemplateRef, id, name)

} // namespace quarry
