#pragma once

#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/Monitor.h"

namespace quarry {

// Every saved monitor, in the store's order.
struct MonitorListResult {
    std::vector<Monitor> monitors;

    bool operator==(const MonitorListResult&) const = default;
};
QY_RECORD(MonitorListResult, monitors)

} // namespace quarry
