#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorCreateRequest.h"
#include "QuarryCore/Monitor/MonitorFilters.h"
#include "QuarryCore/Monitor/MonitorSchedule.h"
#include "QuarryCore/Monitor/MonitorTemplateCreateOverrides.h"

namespace quarry {

// A ready-made monitor that can be created in one step and adjusted. Identified by `id`.
struct MonitorTemplate {
    std::string id;
    std::string name;
    std::string find;
    MonitorFilters filters;
    std::optional<std::string> operators;
    MonitorSchedule schedule;
    bool notify;

    // The create request of this template under the caller's overrides. Nothing is trimmed:
    // a present empty text replaces the template's.
    MonitorCreateRequest createRequest(const MonitorTemplateCreateOverrides& overrides) const;

    bool operator==(const MonitorTemplate&) const = default;
};
QY_RECORD(MonitorTemplate, id, name, find, filters, operators, schedule, notify)

} // namespace quarry
