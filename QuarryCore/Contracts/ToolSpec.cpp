/*
 * Turns catalogue rows into the JSON that describes a tool to an agent. A definition joins the
 * row's own fields, the input schema built from its arguments and the profile that
 * ContractRegistry finds by name. A flatter descriptor is made from the same row without any JSON.
 */
#include "QuarryCore/Contracts/ToolSpec.h"

#include "QuarryCore/Contracts/BackendToolDescriptor.h"
#include "QuarryCore/Contracts/ContractRegistry.h"

namespace quarry {

namespace {

boost::json::array stringArray(const std::vector<std::string>& texts) {
    boost::json::array out;
    for (const auto& t : texts) out.emplace_back(t);
    return out;
}

} // namespace

// Calls itself for each entry of `properties`, so nested objects come out at whatever depth the
// row declares.
boost::json::object ToolParamSpec::mcpSchema() const {
    boost::json::object out;
    out["type"] = type;
    out["description"] = summary;
    if (!enumValues.empty()) out["enum"] = stringArray(enumValues);
    // Tests whether a default is present, not its value, so a default of false would still be
    // written.
    if (defaultValue) out["default"] = defaultValue->jsonObject();
    if (!examples.empty()) {
        boost::json::array list;
        for (const auto& e : examples) list.push_back(e.jsonObject());
        out["examples"] = std::move(list);
    }
    // itemEnumValues has an effect only together with itemType.
    if (itemType) {
        boost::json::object items;
        items["type"] = *itemType;
        if (!itemEnumValues.empty()) items["enum"] = stringArray(itemEnumValues);
        out["items"] = std::move(items);
    }
    // Member names must be unique: a repeated one would overwrite the earlier schema but could
    // appear twice in `required`.
    if (!properties.empty()) {
        boost::json::object members;
        boost::json::array required;
        for (const auto& member : properties) {
            members[member.name] = member.mcpSchema();
            if (member.required) required.emplace_back(member.name);
        }
        out["properties"] = std::move(members);
        if (!required.empty()) out["required"] = std::move(required);
    }
    return out;
}

// `properties` is written even when empty, so mcp_hello gives type object with an empty
// `properties` and no `required`.
boost::json::object ToolSpec::mcpInputSchema() const {
    boost::json::object properties;
    boost::json::array required;
    for (const auto& param : params) {
        properties[param.name] = param.mcpSchema();
        if (param.required) required.emplace_back(param.name);
    }
    boost::json::object out;
    out["type"] = "object";
    out["properties"] = std::move(properties);
    if (!required.empty()) out["required"] = std::move(required);
    return out;
}

ToolOperationProfile ToolSpec::operationProfile() const {
    return ContractRegistry::operationProfile(*this);
}

// maturity is not among the keys, so changing it leaves the definition as it was.
boost::json::object ToolSpec::mcpDefinition() const {
    const ToolOperationProfile profile = operationProfile();
    boost::json::object out;
    out["name"] = name;
    out["description"] = summary;
    out["inputSchema"] = mcpInputSchema();
    out["outputSchemaRef"] = outputSchemaRef;
    out["idempotency"] = rawValue(idempotency);
    out["grokCalls"] = rawValue(grokCalls);
    out["sideEffectClass"] = rawValue(profile.sideEffectClass);
    out["responseMode"] = rawValue(profile.responseMode);
    out["mayMutateLocalState"] = profile.mayMutateLocalState;
    out["mayCallExternalService"] = profile.mayCallExternalService;
    out["safeToRetryByDefault"] = profile.safeToRetryByDefault;
    out["declaredErrors"] = stringArray(declaredErrors);
    out["helpRefs"] = stringArray(helpRefs);
    out["cli"] = stringArray(cli);
    return out;
}

// Keeps four facts per argument; enums, defaults, examples, item types and nested members are
// dropped.
BackendToolDescriptor ToolSpec::toBackendDescriptor() const {
    BackendToolDescriptor out{name, summary, {}};
    for (const auto& p : params) out.params.push_back({p.name, p.type, p.summary, p.required});
    return out;
}

} // namespace quarry
