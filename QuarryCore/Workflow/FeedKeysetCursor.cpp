/*
 * Turns a feed position into Base64 of its JSON and back, reporting failure through the returned
 * value: an empty text or none.
 */
#include "QuarryCore/Workflow/FeedKeysetCursor.h"

#include "QuarryCore/Encoding/Base64.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {

std::string FeedKeysetCursor::encoded() const {
    std::string json;
    try {
        json = CoreJSON::encode(*this);
    } catch (...) {
        json.clear();
    }
    return Base64::encode(json);
}

std::optional<FeedKeysetCursor> FeedKeysetCursor::decode(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string trimmed = Text::trimWhitespaceAndNewlines(*text);
    if (trimmed.empty()) return std::nullopt;
    // Text that is not Base64 gives the same none as an absent cursor.
    auto bytes = Base64::decode(trimmed);
    if (!bytes) return std::nullopt;
    return CoreJSON::tryDecode<FeedKeysetCursor>(*bytes);
}

} // namespace quarry
