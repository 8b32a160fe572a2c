#pragma once

#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The JSON object the model is asked to answer a voice bootstrap with.
struct VoiceBootstrapGeneration {
    std::string voice;
    std::string offer;
    std::vector<std::string> styleAnchors;

    // Voice and offer trimmed of white space and line breaks, each anchor trimmed, empty
    // anchors dropped.
    VoiceBootstrapGeneration cleaned() const;
    // Each anchor trimmed of white space and line breaks, empty ones dropped, order kept.
    static std::vector<std::string> cleanedAnchors(const std::vector<std::string>& anchors);

    bool operator==(const VoiceBootstrapGeneration&) const = default;
};
QY_RECORD(VoiceBootstrapGeneration, voice, offer, styleAnchors)

} // namespace quarry
