#pragma once

#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One stored object that a tool call created, changed or removed.
struct AgentChangedObject {
    std::string type;
    std::string id;
    bool operator==(const AgentChangedObject&) const = default;
};
QY_RECORD(AgentChangedObject, type, id)

} // namespace quarry
