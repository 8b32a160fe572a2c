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

// A digest written in pieces: its number of lines and of sections, and whether it has a text
// form at all (a compact text with none is not written).
struct LeadDigestCounts {
    std::int64_t totalLeads = 0;
    std::int64_t sections = 0;
    bool encodable = true;

    bool operator==(const LeadDigestCounts&) const = default;
};

// The layout of a digest written in pieces: the shared text, or the compact one of the agent
// answers.
enum class LeadDigestLayout { pretty, compact };

} // namespace quarry
