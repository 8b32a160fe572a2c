#pragma once

#include <string_view>

#include "QuarryCore/Grok/XAPIMode.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The user's Grok preferences, kept in Settings/grok-preferences.json under the support folder:
// the economy budget and how the X API may stand in for Grok searches. Readers treat a missing
// or unreadable file as the defaults.
struct GrokPreferences {
    bool economyMode = false;
    XAPIMode xApiMode = XAPIMode::disabled;

    // A missing or null key takes its default; a key of the wrong type makes the file unreadable.
    static bool qyDefaultForMissing(std::string_view key, GrokPreferences& out) {
        if (key == "economyMode")
            out.economyMode = false;
        else if (key == "xApiMode")
            out.xApiMode = XAPIMode::disabled;
        else
            return false;
        return true;
    }

    bool operator==(const GrokPreferences&) const = default;
};
QY_RECORD(GrokPreferences, economyMode, xApiMode)

} // namespace quarry
