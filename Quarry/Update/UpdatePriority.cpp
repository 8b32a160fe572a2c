/*
 * Maps update priorities to their raw names and back through one shared table, so the two
 * directions cannot disagree.
 */
#include "Quarry/Update/UpdatePriority.h"

#include <array>
#include <utility>

namespace quarry {

namespace {

constexpr std::array<std::pair<UpdatePriority, std::string_view>, 3> raws{{
    {UpdatePriority::normal, "normal"},
    {UpdatePriority::important, "important"},
    {UpdatePriority::critical, "critical"},
}};

} // namespace

std::string_view rawValue(UpdatePriority priority) {
    for (const auto& [value, raw] : raws)
        if (value == priority) return raw;
    return {};
}

// The match is exact and case-sensitive: "critical" is found, while "Critical" gives nullopt.
std::optional<UpdatePriority> updatePriorityFromRaw(std::string_view raw) {
    for (const auto& [value, text] : raws)
        if (text == raw) return value;
    return std::nullopt;
}

} // namespace quarry
