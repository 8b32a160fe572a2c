#include "Quarry/Kit/LiveTone.h"

#include "Quarry/Kit/ThemePalette.h"

namespace quarry {

ThemeColor toneColor(LiveTone tone) {
    const auto& p = ThemePalette::shared();
    switch (tone) {
    case LiveTone::live:
        return p.live;
    case LiveTone::idle:
        return p.slate;
    case LiveTone::accent:
        return p.accent;
    case LiveTone::warn:
        return p.warn;
    }
    return p.slate;
}

} // namespace quarry
