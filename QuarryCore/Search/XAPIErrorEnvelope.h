#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

struct XAPIErrorItem {
    std::optional<std::string> message;

    bool operator==(const XAPIErrorItem&) const = default;
};
QY_RECORD(XAPIErrorItem, message)

// The problem body X answers a failed request with.
struct XAPIErrorEnvelope {
    std::optional<std::string> title;
    std::optional<std::string> detail;
    std::optional<std::vector<XAPIErrorItem>> errors;

    // The message to show: a non-empty detail, else a non-empty title, else the first error
    // item's message (even an empty one); none otherwise.
    std::optional<std::string> message() const;

    bool operator==(const XAPIErrorEnvelope&) const = default;
};
QY_RECORD(XAPIErrorEnvelope, title, detail, errors)

} // namespace quarry
