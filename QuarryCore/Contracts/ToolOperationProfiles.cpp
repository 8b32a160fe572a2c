/*
 * Holds the side-effect facts of the tools in a table keyed by tool name and answers lookups on
 * it. ToolSpec::operationProfile comes here with a row, and the answer is written into that tool's
 * MCP definition. A name without an entry gets the cautious default instead of an error, so a
 * misspelt key shows only as wrong facts.
 */
#include "QuarryCore/Contracts/ContractRegistry.h"

namespace quarry {

namespace {

// The two flags are passed by hand and not checked against the side effect: doctor and mcp_hello
// are both localSystemWrite, yet only doctor calls out.
ToolOperationProfile profile(ToolSideEffectClass sideEffect, bool mutates, bool callsOut) {
    // Only a tool that reads local data alone may be repeated without asking.
    return {sideEffect, ToolResponseMode::agentEnvelope, mutates, callsOut,
            sideEffect == ToolSideEffectClass::readOnly};
}

} // namespace

// Keys must equal ToolSpec::name exactly and be unique, since a map keeps just one entry per key
// and drops the other without an error.
std::map<std::string, ToolOperationProfile> ContractRegistry::explicitToolOperationProfiles() {
    using S = ToolSideEffectClass;
    return {
        {"mcp_hello", profile(S::localSystemWrite, true, false)},
        {"context", profile(S::readOnly, false, false)},
        {"error_explain", profile(S::readOnly, false, false)},
        {"help", profile(S::readOnly, false, false)},
        {"grok_ask", profile(S::externalReadAndLocalWrite, true, true)},
        {"doctor", profile(S::localSystemWrite, true, true)},
        {"x_search", profile(S::externalReadAndLocalWrite, true, true)},
        {"monitor_draft", profile(S::externalReadAndLocalWrite, true, true)},
        {"monitor_create", profile(S::localWrite, true, false)},
        {"monitor_get", profile(S::readOnly, false, false)},
        {"monitor_delete", profile(S::localWrite, true, false)},
        {"monitor_run", profile(S::externalReadAndLocalWrite, true, true)},
        {"monitor_schedule", profile(S::externalReadAndLocalWrite, true, true)},
        {"monitor_launchd", profile(S::localSystemWrite, true, false)},
        {"monitor_feed", profile(S::readOnly, false, false)},
        {"monitor_post", profile(S::localWrite, true, false)},
        {"audit", profile(S::readOnly, false, false)},
        {"lead_inbox", profile(S::readOnly, false, false)},
        {"lead_get", profile(S::readOnly, false, false)},
        {"lead_update", profile(S::localWrite, true, false)},
        {"lead_account", profile(S::localWrite, true, false)},
        {"voice", profile(S::localWrite, true, false)},
        {"voice_bootstrap", profile(S::externalReadAndLocalWrite, true, true)},
        {"reply_draft", profile(S::externalReadAndLocalWrite, true, true)},
        {"reply_commit", profile(S::localWrite, true, false)},
    };
}

// The table is a local built for this call, so the profile is returned by value; a reference into
// it would dangle.
ToolOperationProfile ContractRegistry::operationProfile(const ToolSpec& tool) {
    const auto table = explicitToolOperationProfiles();
    const auto found = table.find(tool.name);
    return found == table.end() ? ToolOperationProfile::defaultProfile() : found->second;
}

// Names come from the explicit table alone, in sorted order; tools that fall back to the default
// are absent.
std::set<std::string> ContractRegistry::toolOperationProfileNames() {
    std::set<std::string> out;
    for (const auto& [name, _] : explicitToolOperationProfiles()) out.insert(name);
    return out;
}

} // namespace quarry
