#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "QuarryCore/Contracts/ToolOperationProfile.h"
#include "QuarryCore/Contracts/ToolParamSpec.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

QY_ENUM(IdempotencyClass, (idempotent, "idempotent"), (idempotentKeyed, "idempotentKeyed"),
        (notIdempotent, "notIdempotent"))

QY_ENUM(GrokCallsClass, (none, "none"), (single, "single"), (multiple, "multiple"))

QY_ENUM(ContractMaturity, (m1, "m1"), (m2, "m2"))

struct BackendToolDescriptor;

// One agent tool of the catalogue.
struct ToolSpec {
    std::string name;
    std::vector<std::string> cli;
    std::string summary;
    std::vector<ToolParamSpec> params;
    std::string outputSchemaRef;
    std::vector<std::string> declaredErrors;
    IdempotencyClass idempotency = IdempotencyClass::idempotent;
    GrokCallsClass grokCalls = GrokCallsClass::none;
    std::vector<std::string> helpRefs;
    ContractMaturity maturity = ContractMaturity::m1;

    const std::string& id() const { return name; }

    // The JSON Schema of the tool's arguments object.
    boost::json::object mcpInputSchema() const;
    // The MCP tool definition that `tools/list` serves: exactly fourteen keys.
    boost::json::object mcpDefinition() const;
    // The size of the tool's MCP definition: the bytes of its input schema as compact JSON plus
    // the UTF-8 bytes of its summary (see MCPGuardrails).
    std::int64_t mcpSchemaWeight() const;
    // The explicit profile of this tool's name, else the default profile.
    ToolOperationProfile operationProfile() const;
    BackendToolDescriptor toBackendDescriptor() const;

    bool operator==(const ToolSpec&) const = default;
};
QY_RECORD(ToolSpec, name, cli, summary, params, outputSchemaRef, declaredErrors, idempotency,
          grokCalls, helpRefs, maturity)

} // namespace quarry
