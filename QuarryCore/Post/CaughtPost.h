#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Post/MatchStrength.h"
#include "QuarryCore/Post/TweetData.h"

namespace quarry {

// A post that one or more monitors caught and the judge let through, with the user's marks.
// Identified by `id`, the normalised id of its post.
struct CaughtPost {
    std::string id;
    TweetData post;
    std::vector<std::string> monitorIds;
    std::vector<std::string> matchedTerms;
    // Once strong, it stays strong.
    MatchStrength relevance;
    std::optional<std::string> matchReason;
    std::optional<std::string> sourceQuote;
    Timestamp firstCaughtAt;
    Timestamp lastCaughtAt;
    bool seen;
    bool starred;
    bool hidden;

    bool operator==(const CaughtPost&) const = default;
};
QY_RECORD(CaughtPost, id, post, monitorIds, matchedTerms, relevance, matchReason, sourceQuote,
          firstCaughtAt, lastCaughtAt, seen, starred, hidden)

} // namespace quarry
