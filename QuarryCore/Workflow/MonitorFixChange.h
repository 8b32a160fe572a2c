#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One monitor field a safe fix changed, with its values as text.
struct MonitorFixChange {
    // "filters.language", "schedule.kind" or "emailDelivery".
    std::string field;
    std::optional<std::string> before;
    std::optional<std::string> after;
    bool operator==(const MonitorFixChange&) const = default;
};
QY_RECORD(MonitorFixChange, field, before, after)

} // namespace quarry
