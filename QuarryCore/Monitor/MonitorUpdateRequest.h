#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorDraftBreadth.h"
#include "QuarryCore/Monitor/MonitorEmailDelivery.h"
#include "QuarryCore/Monitor/MonitorFilters.h"
#include "QuarryCore/Monitor/MonitorSchedule.h"

namespace quarry {

// A partial change to one stored monitor: an absent field leaves the stored value, a present one
// sets it (an empty text sets an empty value). Only the query can be removed, by
// `clearOperators`, which wins over `operators`.
struct MonitorUpdateRequest {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> find;
    std::optional<MonitorFilters> filters;
    std::optional<std::string> operators;
    bool clearOperators;
    std::optional<bool> live;
    std::optional<MonitorSchedule> schedule;
    std::optional<bool> notify;
    std::optional<MonitorEmailDelivery> emailDelivery;
    std::optional<MonitorDraftBreadth> breadth;
    std::optional<std::string> clientMutationId;
    // Refused with MONITOR_VERSION_CONFLICT when it differs from the stored revision.
    std::optional<std::int64_t> expectedRevision;

    bool operator==(const MonitorUpdateRequest&) const = default;
};
QY_RECORD(MonitorUpdateRequest, id, name, find, filters, operators, clearOperators, live, schedule,
          notify, emailDelivery, breadth, clientMutationId, expectedRevision)

} // namespace quarry
