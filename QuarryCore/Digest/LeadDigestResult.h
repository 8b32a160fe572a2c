#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "QuarryCore/Digest/LeadDigestSection.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The digest: its window, one section per monitor with lines, and the number of lines.
struct LeadDigestResult {
    bool success;
    Timestamp generatedAt;
    // The window start used; absent when there was none.
    std::optional<Timestamp> since;
    std::vector<LeadDigestSection> sections;
    std::int64_t totalLeads;

    // Reads the count, not the sections.
    bool isEmpty() const { return totalLeads == 0; }

    bool operator==(const LeadDigestResult&) const = default;
};
QY_RECORD(LeadDigestResult, success, generatedAt, since, sections, totalLeads)

} // namespace quarry
