#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Help/HelpTopic.h"
#include "QuarryCore/Help/HelpTopicRef.h"

namespace quarry {

// The fixed table of help topics. Table order is the search tie-break and the order agents see.
namespace HelpTopicRegistry {

// The seven topics, built once.
const std::vector<HelpTopic>& topics();

// The topic whose id equals `id` exactly (case-sensitive), or none.
std::optional<HelpTopic> topic(std::string_view id);

// The id and title of every topic, in table order.
std::vector<HelpTopicRef> topicRefs();

// Every tool name that some topic lists among its related tools.
std::set<std::string> toolsCovered();

} // namespace HelpTopicRegistry

} // namespace quarry
