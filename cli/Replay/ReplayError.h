#pragma once

#include <string>

#include "QuarryCore/Error/Result.h"

namespace quarry {

// Why a developer replay stopped before it could report its checks.
struct ReplayError {
    std::string description;

    // The replay writes only under a temporary directory.
    static ReplayError unsafeRoot(const std::string& path) {
        return {"Replay root must be under a temporary directory, got: " + path};
    }
    bool operator==(const ReplayError&) const = default;
};

// A replay's report, or the error that stopped it.
template <class T> using ReplayOutcome = Result<T, ReplayError>;

} // namespace quarry
