#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarry {

// Why a lead filter could not be read: the first word it does not accept, in a message that
// the front ends report as a usage error.
struct FilterParseError {
    std::string message;

    bool operator==(const FilterParseError&) const = default;

    /// The refusal of a tag filter `tag` (given as `name`) that keeps nothing once made a tag
    /// ("%", "#!", ""): such a filter would match every lead, so a bulk change would reach all.
    static std::optional<FilterParseError> tagOfNothing(std::string_view name,
                                                        const std::optional<std::string>& tag);
};

} // namespace quarry
