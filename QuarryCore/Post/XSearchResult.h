#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Post/XPost.h"

namespace quarry {

// What one search returns to its caller.
struct XSearchResult {
    bool success;
    std::string query;
    std::string model;
    // Empty on failure.
    std::vector<XPost> posts;
    std::optional<std::int64_t> sampled;
    // The answer as received, kept when it could not be read as a payload.
    std::optional<std::string> rawAnswer;
    std::optional<std::string> sessionId;
    std::optional<ErrorEnvelope> error;
    // "grok" or "x-api".
    std::optional<std::string> harvestBackend;

    bool operator==(const XSearchResult&) const = default;
};
QY_RECORD(XSearchResult, success, query, model, posts, sampled, rawAnswer, sessionId, error,
          harvestBackend)

} // namespace quarry
