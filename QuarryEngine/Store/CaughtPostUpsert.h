#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Post/MatchStrength.h"
#include "QuarryCore/Post/TweetData.h"

namespace quarry {

// One catch to store: a post a monitor caught, with what it matched and how well.
struct CaughtPostUpsert {
    TweetData post;
    std::vector<std::string> matchedTerms;
    MatchStrength relevance;
    std::optional<std::string> matchReason;
    std::optional<std::string> sourceQuote;
    // When it was caught, where it differs from the rest of its batch.
    std::optional<Timestamp> caughtAt;

    bool operator==(const CaughtPostUpsert&) const = default;
};

} // namespace quarry
