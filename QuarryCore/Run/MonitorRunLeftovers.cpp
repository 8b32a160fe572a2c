/*
 * Builds a suffix of up to two parts, each opening with a comma so it can follow other text
 * directly. Errors are mentioned only within the unjudged part.
 */
#include "QuarryCore/Run/MonitorRunLeftovers.h"

namespace quarry {

std::string MonitorRunLeftovers::text(const MonitorRun& run) {
    std::string out;
    if (run.postsUnjudged && *run.postsUnjudged > 0) {
        out += ", " + std::to_string(*run.postsUnjudged) + " unjudged";
        if (!run.errors.empty()) {
            out += " (" + run.errors.front().message;
            // Three errors give the first message and "and 2 more".
            if (run.errors.size() > 1)
                out += " and " + std::to_string(run.errors.size() - 1) + " more";
            out += ")";
        }
    }
    if (run.postsLeftForNextRun && *run.postsLeftForNextRun > 0)
        out += ", " + std::to_string(*run.postsLeftForNextRun) + " left for the next run";
    return out;
}

} // namespace quarry
