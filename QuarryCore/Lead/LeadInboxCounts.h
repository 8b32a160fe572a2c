#pragma once

#include <cstdint>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The inbox counters, over every lead whatever the filter.
struct LeadInboxCounts {
    std::int64_t active;
    std::int64_t archived;
    std::int64_t replied;
    std::int64_t unreplied;
    std::int64_t freshToday;

    bool operator==(const LeadInboxCounts&) const = default;
};
QY_RECORD(LeadInboxCounts, active, archived, replied, unreplied, freshToday)

} // namespace quarry
