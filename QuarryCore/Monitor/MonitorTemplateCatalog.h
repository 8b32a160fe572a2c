#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "QuarryCore/Monitor/MonitorTemplate.h"

namespace quarry {

// The six built-in starter monitors.
struct MonitorTemplateCatalog {
    // In their fixed order; built once, then shared read-only.
    static const std::vector<MonitorTemplate>& templates();
    // The template whose id equals the text trimmed and lower-cased; none otherwise. (Named
    // so because `template` is a reserved word.)
    static std::optional<MonitorTemplate> templateWithId(std::string_view id);
};

} // namespace quarry
