#pragma once

#include <vector>

#include "QuarryCore/Agent/AgentMonitorSummaryRow.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// Every saved monitor with its unseen and run counts, in store order.
struct MonitorGetSummaryListResult {
    std::vector<AgentMonitorSummaryRow> monitors;

    bool operator==(const MonitorGetSummaryListResult&) const = default;
};
QY_RECORD(MonitorGetSummaryListResult, monitors)

} // namespace quarry
