/*
 * Merges a template with the caller's overrides into one create request.
 */
#include "QuarryCore/Monitor/MonitorTemplate.h"

namespace quarry {

MonitorCreateRequest
MonitorTemplate::createRequest(const MonitorTemplateCreateOverrides& overrides) const {
    // The values are positional and must keep this order. The override's id has no fallback; the
    // template's own id fills the second place.
    return MonitorCreateRequest{
        overrides.id,
        id,
        overrides.name.value_or(name),
        overrides.find.value_or(find),
        overrides.filters.value_or(filters),
        overrides.operators ? overrides.operators : operators,
        overrides.schedule.value_or(schedule),
        overrides.notify.value_or(notify),
        overrides.emailDelivery,
        std::nullopt,
        std::nullopt,
    };
}

} // namespace quarry
