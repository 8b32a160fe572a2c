#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// What one schedule request does: report every monitor's schedule, or fire the due ones.
QY_ENUM(MonitorScheduleAction, (list, "list"), (fireDue, "fire_due"))

} // namespace quarry
