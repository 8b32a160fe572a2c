#pragma once

#include <string>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// The judge service settings, read from the environment given (the process's own, afresh, when
// none is).
struct JudgeWorkerConfig {
    // QUARRY_JUDGE_ENDPOINT exactly as set (empty disables judging), else the build's default
    // endpoint (QUARRY_JUDGE_DEFAULT_ENDPOINT, empty unless a deployment sets it).
    static std::string endpoint(const QuarryEnvironment& environment);
    // QUARRY_JUDGE_TOKEN exactly as set, else empty: no token is built in.
    static std::string appToken(const QuarryEnvironment& environment);
    // QUARRY_JUDGE_MODEL trimmed when that leaves text, else "zai-org/GLM-5.2".
    static std::string model(const QuarryEnvironment& environment);
    // The endpoint, trimmed, is not empty.
    static bool isEnabled(const QuarryEnvironment& environment);

    static constexpr double requestTimeoutSeconds = 900;
    static constexpr double pollIntervalSeconds = 2;
    static constexpr const char* defaultModel = "zai-org/GLM-5.2";
};

} // namespace quarry
