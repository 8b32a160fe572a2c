#pragma once

#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorTemplate.h"

namespace quarry {

// The built-in templates, in the catalogue's order.
struct MonitorTemplateListResult {
    std::vector<MonitorTemplate> templates;

    bool operator==(const MonitorTemplateListResult&) const = default;
};
QY_RECORD(MonitorTemplateListResult, templates)

} // namespace quarry
