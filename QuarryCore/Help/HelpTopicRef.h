#pragma once

#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The id and title of one help topic, as the hello document lists them.
struct HelpTopicRef {
    std::string id;
    std::string title;
    bool operator==(const HelpTopicRef&) const = default;
};
QY_RECORD(HelpTopicRef, id, title)

} // namespace quarry
