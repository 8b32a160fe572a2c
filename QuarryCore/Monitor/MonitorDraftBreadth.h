#pragma once

#include <optional>
#include <string_view>

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// How wide a monitor casts its net. A monitor without one behaves as `balanced`.
QY_ENUM(MonitorDraftBreadth, (tight, "tight"), (balanced, "balanced"), (broad, "broad"))

// The label shown in the breadth picker.
constexpr std::string_view displayLabel(MonitorDraftBreadth breadth) {
    switch (breadth) {
    case MonitorDraftBreadth::tight:
        return "Tight";
    case MonitorDraftBreadth::balanced:
        return "Balanced";
    case MonitorDraftBreadth::broad:
        return "Broad";
    }
    return {};
}

// The breadth whose display label is exactly `label` (letter case included).
constexpr std::optional<MonitorDraftBreadth> breadthFromSegmentLabel(std::string_view label) {
    for (auto breadth : allCases<MonitorDraftBreadth>())
        if (displayLabel(breadth) == label) return breadth;
    return std::nullopt;
}

} // namespace quarry
