#pragma once

#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorScheduleAction.h"

namespace quarry {

// A request to the monitor scheduler: list the schedules, or fire the monitors due now.
struct MonitorScheduleRequest {
    MonitorScheduleAction action;
    std::string model;
    bool fresh;
    // The n-th run of a pass (from 0) is run for the pass's time plus n times this.
    double staggerSeconds;

    // Raises a negative or not-a-number stagger to 0; decoding keeps what was written.
    static MonitorScheduleRequest make(MonitorScheduleAction action, std::string model, bool fresh,
                                       double staggerSeconds);

    bool operator==(const MonitorScheduleRequest&) const = default;
};
QY_RECORD(MonitorScheduleRequest, action, model, fresh, staggerSeconds)

} // namespace quarry
