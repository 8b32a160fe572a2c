/*
 * Maps a status tone to its colour in the shared palette; a value outside the enumeration gets
 * slate, as Idle does.
 */
#include "Quarry/Kit/LiveTone.h"

#include "Quarry/Kit/ThemePalette.h"

namespace quarry {

ThemeColor toneColor(LiveTone tone) {
    const auto& p = ThemePalette::shared();
    switch (tone) {
    case LiveTone::Live:
        return p.live;
    case LiveTone::Idle:
        return p.slate;
    case LiveTone::Accent:
        return p.accent;
    case LiveTone::Warn:
        return p.warn;
    }
    return p.slate;
}

} // namespace quarry
