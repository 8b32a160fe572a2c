#pragma once

#include <cstdint>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The parameters of a search run, stored as the caller gave them (the limit is not clamped).
struct SearchRunParams {
    std::string query;
    std::int64_t limit;

    bool operator==(const SearchRunParams&) const = default;
};
QY_RECORD(SearchRunParams, query, limit)

} // namespace quarry
