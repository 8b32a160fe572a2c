#pragma once

#include <optional>

namespace quarry {

// How a refresh job is started.
struct RunStartOptions {
    // End the surface's active job and start anew, instead of answering with that job.
    bool supersedeExisting = false;
    // Time limit of the run in seconds; only a value above 0 limits it.
    std::optional<double> timeoutSeconds;

    bool operator==(const RunStartOptions&) const = default;
};

} // namespace quarry
