#pragma once

#include <string>

#include "QuarryCore/Run/MonitorRun.h"

namespace quarry::MonitorRunLeftovers {

// What a run left undone, as the lines that report a run say it: empty when it judged every post
// it found; else ", 3 unjudged (why)" and ", 20 left for the next run", why being the run's
// first error.
inline std::string text(const MonitorRun& run) {
    std::string out;
    if (run.postsUnjudged && *run.postsUnjudged > 0) {
        out += ", " + std::to_string(*run.postsUnjudged) + " unjudged";
        if (!run.errors.empty()) {
            out += " (" + run.errors.front().message;
            if (run.errors.size() > 1)
                out += " and " + std::to_string(run.errors.size() - 1) + " more";
            out += ")";
        }
    }
    if (run.postsLeftForNextRun && *run.postsLeftForNextRun > 0)
        out += ", " + std::to_string(*run.postsLeftForNextRun) + " left for the next run";
    return out;
}

} // namespace quarry::MonitorRunLeftovers
