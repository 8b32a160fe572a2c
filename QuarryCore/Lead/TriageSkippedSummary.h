#pragma once

#include <cstdint>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// What lead triage passed over or ranked lower, by reason.
struct TriageSkippedSummary {
    std::int64_t archived;
    std::int64_t duplicateAccount;
    // Ranked lower, not passed over.
    std::int64_t weak;
    // Counted whatever their age.
    std::int64_t hidden;
    std::int64_t starred;
    // Ranked lower, not passed over.
    std::int64_t priorContact;
    bool operator==(const TriageSkippedSummary&) const = default;
};
QY_RECORD(TriageSkippedSummary, archived, duplicateAccount, weak, hidden, starred, priorContact)

} // namespace quarry
