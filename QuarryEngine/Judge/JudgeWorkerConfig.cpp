#include "QuarryEngine/Judge/JudgeWorkerConfig.h"

#include <cstdlib>

#include "QuarryCore/Text/Text.h"

#ifndef QUARRY_JUDGE_DEFAULT_ENDPOINT
#define QUARRY_JUDGE_DEFAULT_ENDPOINT ""
#endif

namespace quarry {

std::string JudgeWorkerConfig::endpoint() {
    if (const char* value = std::getenv("QUARRY_JUDGE_ENDPOINT")) return value;
    return QUARRY_JUDGE_DEFAULT_ENDPOINT;
}

std::string JudgeWorkerConfig::appToken() {
    const char* value = std::getenv("QUARRY_JUDGE_TOKEN");
    return value ? value : "";
}

std::string JudgeWorkerConfig::model() {
    if (const char* value = std::getenv("QUARRY_JUDGE_MODEL")) {
        std::string trimmed = Text::trimWhitespaceAndNewlines(value);
        if (!trimmed.empty()) return trimmed;
    }
    return defaultModel;
}

bool JudgeWorkerConfig::isEnabled() {
    return !Text::isBlank(endpoint());
}

} // namespace quarry
