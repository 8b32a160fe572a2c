#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorEmailDelivery.h"
#include "QuarryCore/Monitor/MonitorFilters.h"
#include "QuarryCore/Monitor/MonitorSchedule.h"

namespace quarry {

// What a caller changes of a template when creating a monitor from it: a present field
// replaces the template's value (an empty text too), an absent one keeps it.
struct MonitorTemplateCreateOverrides {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> find;
    std::optional<MonitorFilters> filters;
    std::optional<std::string> operators;
    std::optional<MonitorSchedule> schedule;
    std::optional<bool> notify;
    std::optional<MonitorEmailDelivery> emailDelivery;

    bool operator==(const MonitorTemplateCreateOverrides&) const = default;
};
QY_RECORD(MonitorTemplateCreateOverrides, id, name, find, filters, operators, schedule, notify,
          emailDelivery)

} // namespace quarry
