#pragma once

#include <cstdint>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// How much work stood behind a run's result, with one line of text for people.
struct RunEffortSummary {
    std::int64_t examined;
    std::int64_t retrievalSteps;
    std::int64_t itemsProduced;
    // "post" for exactly 1, else "posts".
    std::string itemLabel;
    std::int64_t sourcesVerified;
    std::string text;

    bool operator==(const RunEffortSummary&) const = default;
};
QY_RECORD(RunEffortSummary, examined, retrievalSteps, itemsProduced, itemLabel, sourcesVerified,
          text)

} // namespace quarry
