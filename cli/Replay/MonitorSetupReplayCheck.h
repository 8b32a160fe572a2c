#pragma once

#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One named verdict of a developer replay, with the evidence it was decided on.
struct MonitorSetupReplayCheck {
    std::string id;
    bool passed;
    std::string detail;

    bool operator==(const MonitorSetupReplayCheck&) const = default;
};
QY_RECORD(MonitorSetupReplayCheck, id, passed, detail)

} // namespace quarry
