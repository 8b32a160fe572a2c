#include "QuarryCore/Monitor/MonitorScheduleRequest.h"

#include <utility>

namespace quarry {

MonitorScheduleRequest MonitorScheduleRequest::make(MonitorScheduleAction action, std::string model,
                                                    bool fresh, double staggerSeconds) {
    // NaN fails the comparison and becomes 0 with the negatives.
    return MonitorScheduleRequest{action, std::move(model), fresh,
                                  staggerSeconds >= 0 ? staggerSeconds : 0.0};
}

} // namespace quarry
