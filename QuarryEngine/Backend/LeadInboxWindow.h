#pragma once

#include <cstdint>
#include <optional>

#include "QuarryCore/Lead/LeadInboxListResult.h"

namespace quarry {

// A page of the lead inbox as a list shown a page at a time reads it: the page's rows with the
// choices and counters of the whole inbox, and, when asked for, how many leads the filter lists
// in all.
struct LeadInboxWindow {
    LeadInboxListResult page;
    std::optional<std::int64_t> listed;

    bool operator==(const LeadInboxWindow&) const = default;
};

} // namespace quarry
