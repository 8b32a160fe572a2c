/*
 * Reads the judge service's settings from the environment, with fallbacks for those it does not
 * give.
 */
#include "QuarryEngine/Judge/JudgeWorkerConfig.h"

#include <cstdlib>

#include "QuarryCore/Text/Text.h"

#ifndef QUARRY_JUDGE_DEFAULT_ENDPOINT
// A build can define this macro to supply its own endpoint.
#define QUARRY_JUDGE_DEFAULT_ENDPOINT ""
#endif

namespace quarry {

// Whatever `judgeEndpoint` returns wins over the built-in value; a blank result makes `isEnabled`
// false.
std::string JudgeWorkerConfig::endpoint(const QuarryEnvironment& environment) {
    if (auto value = environment.judgeEndpoint()) return *value;
    return QUARRY_JUDGE_DEFAULT_ENDPOINT;
}

std::string JudgeWorkerConfig::appToken(const QuarryEnvironment& environment) {
    return environment.judgeToken().value_or("");
}

// A blank variable falls back to `defaultModel`, as an unset one does.
std::string JudgeWorkerConfig::model(const QuarryEnvironment& environment) {
    if (auto value = environment.judgeModel()) {
        std::string trimmed = Text::trimWhitespaceAndNewlines(*value);
        if (!trimmed.empty()) return trimmed;
    }
    return defaultModel;
}

bool JudgeWorkerConfig::isEnabled(const QuarryEnvironment& environment) {
    return !Text::isBlank(endpoint(environment));
}

} // namespace quarry
