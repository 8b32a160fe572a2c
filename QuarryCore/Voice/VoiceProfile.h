#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Voice/VoiceSource.h"

namespace quarry {

// The user's voice as learnt: how they sound, what they offer, and verbatim examples.
struct VoiceProfile {
    std::string voice;
    std::string offer;
    std::vector<std::string> styleAnchors;
    std::string builtFromHandle;
    Timestamp builtAt;
    std::int64_t version;
    VoiceSource source;

    // Stores `builtFromHandle` without any "@" and lower-cased, everything else as given.
    static VoiceProfile make(std::string voice, std::string offer,
                             std::vector<std::string> styleAnchors,
                             std::string_view builtFromHandle, Timestamp builtAt,
                             std::int64_t version, VoiceSource source);

    bool operator==(const VoiceProfile&) const = default;
};
QY_RECORD(VoiceProfile, voice, offer, styleAnchors, builtFromHandle, builtAt, version, source)

} // namespace quarry
