#pragma once

#include <string_view>

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// How a monitor's new leads reach the user by e-mail. A monitor without one behaves as `digest`.
QY_ENUM(MonitorEmailDelivery, (digest, "digest"), (instant, "instant"), (off, "off"))

// The text shown for the choice in the user interface.
constexpr std::string_view label(MonitorEmailDelivery delivery) {
    switch (delivery) {
    case MonitorEmailDelivery::digest:
        return "Daily digest";
    case MonitorEmailDelivery::instant:
        return "Instant alert";
    case MonitorEmailDelivery::off:
        return "Don't email";
    }
    return {};
}

// Whether the choice sends any e-mail at all.
constexpr bool emails(MonitorEmailDelivery delivery) {
    return rawValue(delivery) != "off";
}

} // namespace quarry
