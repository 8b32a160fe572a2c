#include "QuarryCore/Lead/LeadInboxPolicy.h"

namespace quarry {

LeadInboxPolicy LeadInboxPolicy::make(std::int64_t freshWindowDays,
                                      std::int64_t guardrailWindowHours) {
    return LeadInboxPolicy{freshWindowDays < 0 ? 0 : freshWindowDays,
                           guardrailWindowHours < 0 ? 0 : guardrailWindowHours};
}

const LeadInboxPolicy LeadInboxPolicy::defaultPolicy{7, 24};
// Constant-initialised (no dynamic initialiser), so it is valid before any other static runs.
constinit LeadInboxPolicy LeadInboxPolicy::current{7, 24};

} // namespace quarry
