#pragma once

#include "Quarry/Kit/ThemeColor.h"
#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// The status dot's tones; every tone but `idle` breathes.
QY_ENUM(LiveTone, (live, "live"), (idle, "idle"), (accent, "accent"), (warn, "warn"))

ThemeColor toneColor(LiveTone tone);

constexpr bool breathes(LiveTone tone) {
    return tone != LiveTone::idle;
}

} // namespace quarry
