#pragma once

#include <vector>

#include "QuarryCore/Help/HelpTopicRef.h"

namespace quarry {

// The fixed table of help topics.
namespace HelpTopicRegistry {

// The id and title of every topic, in table order.
std::vector<HelpTopicRef> topicRefs();

} // namespace HelpTopicRegistry

} // namespace quarry
