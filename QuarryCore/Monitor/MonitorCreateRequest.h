#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorDraftBreadth.h"
#include "QuarryCore/Monitor/MonitorEmailDelivery.h"
#include "QuarryCore/Monitor/MonitorFilters.h"
#include "QuarryCore/Monitor/MonitorSchedule.h"

namespace quarry {

// The one input from which a saved monitor is made: explicit fields, a template with
// overrides, a draft, or one element of a batch. Stored as given; the create operation trims,
// derives the id and validates.
struct MonitorCreateRequest {
    std::optional<std::string> id;
    std::optional<std::string> templateId;
    std::string name;
    std::string find;
    MonitorFilters filters;
    std::optional<std::string> operators;
    MonitorSchedule schedule;
    bool notify;
    std::optional<MonitorEmailDelivery> emailDelivery;
    std::optional<MonitorDraftBreadth> breadth;
    std::optional<std::string> clientMutationId;

    bool operator==(const MonitorCreateRequest&) const = default;
};
QY_RECORD(MonitorCreateRequest, id, templateId, name, find, filters, operators, schedule, notify,
          emailDelivery, breadth, clientMutationId)

} // namespace quarry
