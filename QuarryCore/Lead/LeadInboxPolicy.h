#pragma once

#include <cstdint>

namespace quarry {

// The two windows of the lead inbox: how long a lead counts as fresh, and how recent an earlier
// contact must be to warn before replying again.
struct LeadInboxPolicy {
    std::int64_t freshWindowDays;
    std::int64_t guardrailWindowHours;

    // A negative window is stored as 0.
    static LeadInboxPolicy make(std::int64_t freshWindowDays, std::int64_t guardrailWindowHours);
    // 7 days and 24 hours.
    static const LeadInboxPolicy defaultPolicy;
    // The policy of this process; it starts as the default and nothing assigns it, so readers
    // need no lock.
    static LeadInboxPolicy current;

    double freshWindowSeconds() const {
        return static_cast<double>(freshWindowDays) * 24.0 * 3600.0;
    }
    double guardrailWindowSeconds() const {
        return static_cast<double>(guardrailWindowHours) * 3600.0;
    }

    bool operator==(const LeadInboxPolicy&) const = default;
};

} // namespace quarry
