#include "QuarryCore/Contracts/ToolCatalog.h"

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "QuarryCore/Contracts/ToolCatalogRows.h"

namespace quarry {

namespace {

// The areas' rows one after the other, in the order agents see them.
std::vector<ToolSpec> buildCatalog() {
    std::vector<ToolSpec> rows;
    for (auto area :
         {&ToolCatalog::programTools, &ToolCatalog::monitorTools, &ToolCatalog::leadTools}) {
        std::vector<ToolSpec> part = area();
        rows.insert(rows.end(), std::make_move_iterator(part.begin()),
                    std::make_move_iterator(part.end()));
    }
    return rows;
}

} // namespace

const std::vector<ToolSpec>& ToolCatalog::milestone1Tools() {
    static const std::vector<ToolSpec> rows = buildCatalog();
    return rows;
}

const std::set<std::string>& ToolCatalog::implementedToolNames() {
    // Every catalogued tool except monitor_launchd, which stays catalogued but is not served.
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        for (const auto& tool : milestone1Tools())
            if (tool.name != "monitor_launchd") out.insert(tool.name);
        return out;
    }();
    return names;
}

} // namespace quarry
