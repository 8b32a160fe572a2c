#pragma once

#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One help topic, identified by its snake_case id.
struct HelpTopic {
    std::string id;
    std::string title;
    std::string bodyMarkdown;
    // Agent tool names; the first is the topic's primary tool.
    std::vector<std::string> relatedTools;
    std::vector<std::string> relatedTopics;
    // Search words or short phrases, matched in lower case.
    std::vector<std::string> keywords;

    bool operator==(const HelpTopic&) const = default;
};
QY_RECORD(HelpTopic, id, title, bodyMarkdown, relatedTools, relatedTopics, keywords)

} // namespace quarry
