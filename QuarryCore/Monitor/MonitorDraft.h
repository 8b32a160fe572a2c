#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorCreateRequest.h"
#include "QuarryCore/Monitor/MonitorDraftBreadth.h"
#include "QuarryCore/Monitor/MonitorFilters.h"
#include "QuarryCore/Monitor/MonitorSchedule.h"

namespace quarry {

// A complete monitor proposed from one instruction, one step away from being created.
struct MonitorDraft {
    std::string name;
    std::string find;
    MonitorFilters filters;
    // Always present, possibly empty.
    std::string operators;
    MonitorSchedule schedule;
    bool notify;
    MonitorDraftBreadth breadth;
    std::vector<std::string> warnings;

    // The create request of this draft under the given monitor id. The warnings stay behind.
    MonitorCreateRequest createRequest(std::optional<std::string> id = std::nullopt) const;

    bool operator==(const MonitorDraft&) const = default;
};
QY_RECORD(MonitorDraft, name, find, filters, operators, schedule, notify, breadth, warnings)

} // namespace quarry
