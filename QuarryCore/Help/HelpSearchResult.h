#pragma once

#include <string>
#include <vector>

#include "QuarryCore/Help/HelpSearchHit.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The hits of one help search, best first.
struct HelpSearchResult {
    std::string contractVersion;
    // The query exactly as the caller gave it.
    std::string query;
    std::string routingLaw;
    std::vector<HelpSearchHit> topics;

    bool operator==(const HelpSearchResult&) const = default;
};
QY_RECORD(HelpSearchResult, contractVersion, query, routingLaw, topics)

} // namespace quarry
