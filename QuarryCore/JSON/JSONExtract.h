#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/JSON/CoreJSON.h"

namespace quarry::JSONExtract {

// The first balanced JSON object or array in a model's answer, from its opening bracket to its
// closing one; absent when there is no opener or it is never closed. Only the opener's own kind
// of bracket is counted, and brackets inside strings never count. Works on user-perceived
// characters, so a quote or backslash fused with a combining mark is not one.
std::optional<std::string> firstJSON(std::string_view text);

// Decodes the first JSON document of an answer as T; absent when there is none or it does not
// decode.
template <class T> std::optional<T> decode(std::string_view answer) {
    auto json = firstJSON(answer);
    if (!json) return std::nullopt;
    return CoreJSON::tryDecode<T>(*json);
}

} // namespace quarry::JSONExtract
