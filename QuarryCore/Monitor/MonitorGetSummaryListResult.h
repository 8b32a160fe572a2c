#pragma once

#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Agent/AgentMonitorSummaryRow.h"

namespace quarry {

// Every saved monitor with its unseen and run counts, in store order.
struct MonitorGetSummaryListResult {
    std::vector<AgentMonitorSummaryRow> monitors;

    bool operator==(const MonitorGetSummaryListResult&) const = default;
};
QY_RECORD(MonitorGetSummaryListResult, monitors)

} // namespace quarry
