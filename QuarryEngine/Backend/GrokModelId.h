#pragma once

#include <optional>
#include <string_view>

#include "QuarryCore/Error/ErrorEnvelope.h"

// A model name goes onto the Grok command line as one word, so only plain model ids are let
// through: a leading ASCII letter or digit, then ASCII letters, digits and "._:/-". Anything
// else (a leading "-", blanks, quotes, control characters) could be read as an option.
namespace quarry::GrokModelId {

constexpr bool isPlain(std::string_view model) {
    if (model.empty()) return false;
    const auto alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    if (!alnum(model.front())) return false;
    for (char c : model)
        if (!alnum(c) && c != '.' && c != '_' && c != ':' && c != '/' && c != '-') return false;
    return true;
}

inline constexpr std::string_view refusalMessage =
    "Model id must start with a letter or digit and hold only letters, digits and ._:/-";

// The usage error for a model that is not plain; none for a plain one.
inline std::optional<ErrorEnvelope> refusal(std::string_view model) {
    if (isPlain(model)) return std::nullopt;
    return ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", std::string(refusalMessage));
}

} // namespace quarry::GrokModelId
