#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuarryCore/Agent/HelpNextToolPlan.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One topic that a help search matched, identified by `id`.
struct HelpSearchHit {
    std::string id;
    std::string title;
    // Always above 0.
    std::int64_t score;
    // The topic's first non-blank body line.
    std::string suggestedAnswerMarkdown;
    std::vector<HelpNextToolPlan> nextToolPlan;
    std::vector<std::string> relatedTopics;

    bool operator==(const HelpSearchHit&) const = default;
};
QY_RECORD(HelpSearchHit, id, title, score, suggestedAnswerMarkdown, nextToolPlan, relatedTopics)

} // namespace quarry
