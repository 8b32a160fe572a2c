#pragma once

#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorCreateRequest.h"

namespace quarry {

// Several monitors to create, each on its own; a dry run validates and previews, storing nothing.
struct MonitorCreateManyRequest {
    std::vector<MonitorCreateRequest> monitors;
    bool dryRun;

    bool operator==(const MonitorCreateManyRequest&) const = default;
};
QY_RECORD(MonitorCreateManyRequest, monitors, dryRun)

} // namespace quarry
