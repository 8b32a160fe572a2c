/*
 * Turns a draft into a create request, leaving the template id, e-mail delivery and client
 * mutation id absent.
 */
#include "QuarryCore/Monitor/MonitorDraft.h"

#include <utility>

namespace quarry {

MonitorCreateRequest MonitorDraft::createRequest(std::optional<std::string> id) const {
    return MonitorCreateRequest{
        std::move(id), std::nullopt, name,         find,    filters,      operators,
        schedule,      notify,       std::nullopt, breadth, std::nullopt,
    };
}

} // namespace quarry
