#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// Where the next feed page starts: after a known post, under a known filter. Its text form is
// the Base64 of its shared JSON text; readers treat it as opaque.
struct FeedKeysetCursor {
    // Id of the last post of the page just served.
    std::string afterId;
    // Carried for information; the next request's own limit decides the next page.
    std::int64_t limit;
    std::string filterHash;

    // The cursor text; empty when the JSON cannot be produced.
    std::string encoded() const;
    // None for an absent or blank text, or one that is not strict Base64 of a cursor's JSON.
    // Blanks around the text are allowed, none inside.
    static std::optional<FeedKeysetCursor> decode(std::optional<std::string_view> text);

    bool operator==(const FeedKeysetCursor&) const = default;
};
QY_RECORD(FeedKeysetCursor, afterId, limit, filterHash)

} // namespace quarry
