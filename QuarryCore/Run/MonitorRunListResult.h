#pragma once

#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/MonitorRun.h"

namespace quarry {

// A run history: newest start first, equal starts by id.
struct MonitorRunListResult {
    std::vector<MonitorRun> runs;

    bool operator==(const MonitorRunListResult&) const = default;
};
QY_RECORD(MonitorRunListResult, runs)

} // namespace quarry
