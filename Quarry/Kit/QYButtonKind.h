#pragma once

#include "Quarry/Kit/ThemeColor.h"
#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// The looks of the kit's compact button; "danger" is for an answer that destroys or stops.
QY_ENUM(QYButtonKind, (primary, "primary"), (secondary, "secondary"), (ghost, "ghost"),
        (warn, "warn"), (danger, "danger"))

// What a kind draws: text and icon colour, fill, and the 1-pixel border inside the edge (clear
// where a kind has none).
struct QYButtonLook {
    ThemeColor foreground;
    ThemeColor fill;
    ThemeColor border;
};

QYButtonLook buttonLook(QYButtonKind kind);

} // namespace quarry
