#pragma once

#include <string>

#include "QuarryCore/Run/MonitorRun.h"

namespace quarry::MonitorRunLeftovers {

// What a run left undone, as the lines that report a run say it: empty when it judged every post
// it found; else ", 3 unjudged (why)" and ", 20 left for the next run", why being the run's
// first error.
std::string text(const MonitorRun& run);

} // namespace quarry::MonitorRunLeftovers
