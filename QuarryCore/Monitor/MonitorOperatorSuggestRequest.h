#pragma once

#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorFilters.h"

namespace quarry {

// A request to turn a plain-words description into an X search query under the given filters,
// without creating a monitor. `model` and `fresh` go to the Grok turn when the composer falls
// back to Grok.
struct MonitorOperatorSuggestRequest {
    std::string find;
    MonitorFilters filters;
    std::string model;
    bool fresh;

    bool operator==(const MonitorOperatorSuggestRequest&) const = default;
};
QY_RECORD(MonitorOperatorSuggestRequest, find, filters, model, fresh)

} // namespace quarry
