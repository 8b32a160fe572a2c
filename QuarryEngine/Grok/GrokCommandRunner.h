#pragma once

#include <stop_token>
#include <string>

#include "QuarryCore/Error/Result.h"
#include "QuarryEngine/Grok/GrokWorkUnit.h"

namespace quarry {

// Why a runner gave no output.
struct GrokRunnerError {
    std::string message;
    bool operator==(const GrokRunnerError&) const = default;
};

// Runs one work unit through the Grok CLI. Called for several units at once, so it must be safe
// for concurrent use, and it must return soon after `stop` is triggered (a unit's time-out waits
// for that).
class GrokCommandRunner {
public:
    virtual ~GrokCommandRunner() = default;
    // The unit's output, or why the CLI failed it.
    virtual Result<std::string, GrokRunnerError> runUnit(const GrokWorkUnit& unit,
                                                         std::stop_token stop) = 0;
};

} // namespace quarry
