/*
 * Assembles a profile from its parts, normalizing only the handle it was built from. The voice,
 * offer and anchors are moved in without trimming, and the version is the caller's to choose:
 * nothing here raises or checks it.
 */
#include "QuarryCore/Voice/VoiceProfile.h"

#include "QuarryCore/Lead/HandleText.h"

namespace quarry {

VoiceProfile VoiceProfile::make(std::string voice, std::string offer,
                                std::vector<std::string> styleAnchors,
                                std::string_view builtFromHandle, Timestamp builtAt,
                                std::int64_t version, VoiceSource source) {
    return VoiceProfile{std::move(voice),
                        std::move(offer),
                        std::move(styleAnchors),
                        HandleText::normalized(builtFromHandle),
                        builtAt,
                        version,
                        source};
}

} // namespace quarry
