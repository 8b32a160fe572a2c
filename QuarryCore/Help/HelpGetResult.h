#pragma once

#include <string>
#include <vector>

#include "QuarryCore/Agent/HelpNextToolPlan.h"
#include "QuarryCore/Help/HelpTopic.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One help topic looked up by id, with its default plan.
struct HelpGetResult {
    std::string contractVersion;
    HelpTopic topic;
    std::string bodyMarkdown;
    std::vector<std::string> relatedTools;
    std::vector<std::string> relatedTopics;
    std::vector<HelpNextToolPlan> nextToolPlan;
    std::string routingLaw;

    bool operator==(const HelpGetResult&) const = default;
};
QY_RECORD(HelpGetResult, contractVersion, topic, bodyMarkdown, relatedTools, relatedTopics,
          nextToolPlan, routingLaw)

} // namespace quarry
