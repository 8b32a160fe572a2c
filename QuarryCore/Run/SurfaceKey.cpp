/*
 * Reads meaning out of a surface key's text: its kind, its search query, and whether a caller's
 * text or a JSON value makes a key. A decoded string is taken whole, with no check of its form, so
 * `kind` and `searchQuery` have an answer for any text.
 */
#include "QuarryCore/Run/SurfaceKey.h"

#include <boost/json.hpp>

#include "QuarryCore/JSON/Codec.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {
constexpr std::string_view searchPrefix = "search:";
constexpr std::string_view monitorPrefix = "monitor:";
} // namespace

SurfaceKind SurfaceKey::kind() const {
    if (rawValue == "home") return SurfaceKind::home;
    if (rawValue.starts_with(searchPrefix)) return SurfaceKind::search;
    if (rawValue.starts_with(monitorPrefix)) return SurfaceKind::monitors;
    // Text of any other form, such as "Home" or "cats", lands here, in step with `searchQuery`,
    // which returns such a key whole.
    return SurfaceKind::search;
}

std::string SurfaceKey::searchQuery() const {
    if (!rawValue.starts_with(searchPrefix)) return rawValue;
    std::string query =
        Text::trimWhitespaceAndNewlines(std::string_view(rawValue).substr(searchPrefix.size()));
    return query.empty() ? rawValue : query;
}

std::optional<SurfaceKey> SurfaceKey::fromCallerText(std::string_view text) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(text);
    if (trimmed == "home") return home();
    // The size test refuses a bare "search:" and, because trimming came first, "search:" followed
    // only by blanks.
    if (trimmed.starts_with(searchPrefix) && trimmed.size() > searchPrefix.size())
        return SurfaceKey{std::move(trimmed)};
    return std::nullopt;
}

SurfaceKey SurfaceKey::qyDecodeJSON(const boost::json::value& value, const json::PathFrame* path) {
    if (!value.is_string())
        json::fail(path, std::string("expected a string, found ") + json::kindName(value));
    return SurfaceKey{std::string(value.get_string())};
}

} // namespace quarry
