#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "QuarryCore/Agent/AgentJSONValue.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One argument of a tool, or one member of an object argument (members nest to any depth).
struct ToolParamSpec {
    std::string name;
    std::string type;
    std::string summary;
    bool required = false;
    std::vector<std::string> enumValues;
    std::optional<AgentJSONValue> defaultValue;
    std::vector<AgentJSONValue> examples;
    std::optional<std::string> itemType;
    std::vector<std::string> itemEnumValues;
    std::vector<ToolParamSpec> properties;

    // The JSON-Schema fragment of this argument; whether it is required is said only by the
    // enclosing object's `required` list.
    boost::json::object mcpSchema() const;

    bool operator==(const ToolParamSpec&) const = default;
};
QY_RECORD(ToolParamSpec, name, type, summary, required, enumValues, defaultValue, examples,
          itemType, itemEnumValues, properties)

} // namespace quarry
