#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorDraftBreadth.h"
#include "QuarryCore/Monitor/MonitorFilters.h"
#include "QuarryCore/Monitor/MonitorSchedule.h"

namespace quarry {

// A request to draft a whole monitor from one plain-words instruction. Present filters,
// schedule or notify are taken by the draft instead of proposed.
struct MonitorDraftRequest {
    std::string find;
    MonitorDraftBreadth breadth;
    std::optional<MonitorFilters> filters;
    std::optional<MonitorSchedule> schedule;
    std::optional<bool> notify;

    bool operator==(const MonitorDraftRequest&) const = default;
};
QY_RECORD(MonitorDraftRequest, find, breadth, filters, schedule, notify)

} // namespace quarry
