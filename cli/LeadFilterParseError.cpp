/*
 * Runs a tag filter through LeadService's normalization and refuses it when nothing is left; an
 * absent filter passes.
 */
#include "cli/LeadFilterParseError.h"

#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

std::optional<FilterParseError>
FilterParseError::tagOfNothing(std::string_view name, const std::optional<std::string>& tag) {
    if (!tag) return std::nullopt;
    const auto normalized = LeadService::normalizedTag(tag);
    if (normalized && !normalized->empty()) return std::nullopt;
    // Quotes the tag as it was typed, not its normalized form.
    return FilterParseError{std::string(name) + " \"" + *tag +
                            "\" names no tag: a tag holds letters or digits"};
}

} // namespace quarry
