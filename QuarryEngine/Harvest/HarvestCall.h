#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One search call of a harvest: the full query text, operator tokens included, and the post-id
// bounds that the query carries.
struct HarvestCall {
    std::string query;
    std::int64_t limit = 0;
    // The id of the query's "max_id:" token, when it has one.
    std::optional<std::string> maxId;
    // The id of the query's "since_id:" token, when it has one.
    std::optional<std::string> sinceId;

    // query|maxId|sinceId: two calls with the same key fetch the same posts, whatever their
    // limits.
    std::string dedupeKey() const {
        return query + "|" + maxId.value_or("") + "|" + sinceId.value_or("");
    }

    bool operator==(const HarvestCall&) const = default;
};
QY_RECORD(HarvestCall, query, limit, maxId, sinceId)

} // namespace quarry
