#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarry {

// What a search is asked for. In memory only: it has no JSON form.
struct XSearchRequest {
    std::string query;
    std::int64_t limit;
    std::string contextId;
    std::string model;
    std::optional<std::string> workingDir;
    bool fresh;
    // When present, the Grok call may use only this search tool (the strict harvest form).
    std::optional<std::string> toolRestriction;
    std::optional<std::int64_t> maxTurns;

    bool operator==(const XSearchRequest&) const = default;
};

} // namespace quarry
