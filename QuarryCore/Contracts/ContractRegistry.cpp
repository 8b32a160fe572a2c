/*
 * Gives the rest of the program one place to ask about the contract. The error and tool rows come
 * from ErrorCatalog and ToolCatalog, and only the doctor checks are kept here. Everything about
 * served tools is derived from implementedTools(), so the definitions, the descriptors and the
 * exported list agree on which tools exist and in what order.
 */
#include "QuarryCore/Contracts/ContractRegistry.h"

#include "QuarryCore/Contracts/ToolCatalog.h"
#include "QuarryCore/Error/ErrorCatalog.h"

namespace quarry {

// Returns the same rows as milestone1Errors(), just as tools() and milestone1Tools() share theirs.
const std::vector<ErrorSpec>& ContractRegistry::errors() {
    return ErrorCatalog::milestone1Errors();
}

const std::vector<ErrorSpec>& ContractRegistry::milestone1Errors() {
    return ErrorCatalog::milestone1Errors();
}

std::optional<ErrorSpec> ContractRegistry::error(std::string_view code) {
    return ErrorCatalog::find(code);
}

const std::vector<ToolSpec>& ContractRegistry::tools() {
    return ToolCatalog::milestone1Tools();
}

const std::vector<ToolSpec>& ContractRegistry::milestone1Tools() {
    return ToolCatalog::milestone1Tools();
}

const std::set<std::string>& ContractRegistry::implementedToolNames() {
    return ToolCatalog::implementedToolNames();
}

// Searches the whole catalogue, so finding a row does not mean the tool is implemented. The caller
// gets a copy of the first match.
std::optional<ToolSpec> ContractRegistry::tool(std::string_view name) {
    for (const auto& row : tools())
        if (row.name == name) return row;
    return std::nullopt;
}

// Filters the catalogue by name and keeps its order, not the sorted order of the name set. A name
// without a catalogue row is passed over.
std::vector<ToolSpec> ContractRegistry::implementedTools() {
    std::vector<ToolSpec> out;
    const auto& names = implementedToolNames();
    for (const auto& row : tools())
        if (names.contains(row.name)) out.push_back(row);
    return out;
}

std::vector<boost::json::object> ContractRegistry::mcpToolDefinitions() {
    std::vector<boost::json::object> out;
    for (const auto& row : implementedTools()) out.push_back(row.mcpDefinition());
    return out;
}

// The union of the catalogued codes and those the tools declare, so a code that only a tool
// mentions is included too. The set removes repeats.
std::set<std::string> ContractRegistry::allDeclaredErrorCodes() {
    std::set<std::string> out;
    for (const auto& row : errors()) out.insert(row.code);
    for (const auto& row : tools())
        out.insert(row.declaredErrors.begin(), row.declaredErrors.end());
    return out;
}

std::set<std::string> ContractRegistry::allHelpRefs() {
    std::set<std::string> out;
    for (const auto& row : tools()) out.insert(row.helpRefs.begin(), row.helpRefs.end());
    return out;
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<DoctorCheckSpec>& ContractRegistry::doctorChecks() {
    static const std::vector<DoctorCheckSpec> rows = {
        {"grok_installed", "grok --version path resolution", false, false},
        {"grok_authenticated", "Authenticated smoke prompt", false, true},
        {"grok_warm_worker", "Warm worker presence", false, false},
        {"storage_writable", "Support folder write test", false, false},
    };
    return rows;
}

std::vector<BackendToolDescriptor> ContractRegistry::backendToolDescriptors() {
    std::vector<BackendToolDescriptor> out;
    for (const auto& row : implementedTools()) out.push_back(row.toBackendDescriptor());
    return out;
}

} // namespace quarry
