/*
 * Gives each age choice a text form and a length in seconds, such as 7 * 86400 = 604800 for
 * last7d; a window without a length sets no bound.
 */
#pragma once

#include <optional>

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

QY_ENUM(LeadAgeWindow, (last24h, "24h"), (last7d, "7d"), (last30d, "30d"), (any, "any"))

// The window's length; none for `any`.
constexpr std::optional<double> seconds(LeadAgeWindow window) {
    switch (window) {
    case LeadAgeWindow::last24h:
        return 86400.0;
    case LeadAgeWindow::last7d:
        return 604800.0;
    case LeadAgeWindow::last30d:
        return 2592000.0;
    case LeadAgeWindow::any:
        break;
    }
    return std::nullopt;
}

} // namespace quarry
