/*
 * Cleans a generation by building a new one from trimmed texts, leaving the original unchanged.
 */
#include "QuarryCore/Voice/VoiceBootstrapGeneration.h"

#include "QuarryCore/Text/Text.h"

namespace quarry {

std::vector<std::string>
VoiceBootstrapGeneration::cleanedAnchors(const std::vector<std::string>& anchors) {
    std::vector<std::string> out;
    out.reserve(anchors.size());
    for (const auto& anchor : anchors) {
        std::string trimmed = Text::trimWhitespaceAndNewlines(anchor);
        // The test follows the trim, so an anchor of only white space is dropped too: " a ", "\n",
        // "a" become "a", "a", as duplicates stay.
        if (!trimmed.empty()) out.push_back(std::move(trimmed));
    }
    return out;
}

VoiceBootstrapGeneration VoiceBootstrapGeneration::cleaned() const {
    return VoiceBootstrapGeneration{Text::trimWhitespaceAndNewlines(voice),
                                    Text::trimWhitespaceAndNewlines(offer),
                                    cleanedAnchors(styleAnchors)};
}

} // namespace quarry
