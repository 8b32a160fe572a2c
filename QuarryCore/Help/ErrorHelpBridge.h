#pragma once

#include <optional>
#include <string>
#include <string_view>

// Between error codes and help topics: catalogue rows point at topics as "topic://" + id.
namespace quarry::ErrorHelpBridge {

// The help reference of the code's catalogue row; none when the code is not catalogued or its
// row has no reference.
std::optional<std::string> helpRef(std::string_view errorCode);

// The topic id of a "topic://" reference (the empty text for the bare prefix); none otherwise.
std::optional<std::string> topicId(const std::optional<std::string>& reference);

} // namespace quarry::ErrorHelpBridge
