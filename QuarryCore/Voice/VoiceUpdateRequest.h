#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// A hand edit of the stored voice profile; absent parts leave the stored ones.
struct VoiceUpdateRequest {
    std::optional<std::string> voice;
    std::optional<std::string> offer;
    std::optional<std::vector<std::string>> styleAnchors;

    bool operator==(const VoiceUpdateRequest&) const = default;
};
QY_RECORD(VoiceUpdateRequest, voice, offer, styleAnchors)

} // namespace quarry
