#pragma once

#include <cstdint>
#include <optional>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// What a caller asks of lead triage. No defaults: the caller fills every field.
struct LeadTriageRequest {
    // How many hours back a post's first catch may lie; fractions allowed; absent: no limit.
    std::optional<double> sinceHours;
    // The most recommendations; the ranking treats anything below 1 as 1.
    std::int64_t limit;
    bool operator==(const LeadTriageRequest&) const = default;
};
QY_RECORD(LeadTriageRequest, sinceHours, limit)

} // namespace quarry
