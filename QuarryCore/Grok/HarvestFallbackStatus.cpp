/*
 * Derives the usable backends and the one in use from availability, key and mode.
 */
#include "QuarryCore/Grok/HarvestFallbackStatus.h"

namespace quarry {

HarvestFallbackStatus HarvestFallbackStatus::make(bool grokAvailable, bool verifiedKeyStored,
                                                  XAPIMode mode) {
    HarvestFallbackStatus out;
    out.grokAvailable = grokAvailable;
    out.xApiAvailable = verifiedKeyStored && mode != XAPIMode::disabled;
    // Tested first, so this mode overrides a working Grok; in fallback mode with both usable, Grok
    // wins.
    if (mode == XAPIMode::always && verifiedKeyStored)
        out.activeBackend = "x-api";
    else if (grokAvailable)
        out.activeBackend = "grok";
    else if (out.xApiAvailable)
        out.activeBackend = "x-api";
    out.xApiMode = std::string(rawValue(mode));
    return out;
}

} // namespace quarry
