/*
 * Picks one message out of an X API error body, passing over absent or empty fields.
 */
#include "QuarryCore/Search/XAPIErrorEnvelope.h"

namespace quarry {

std::optional<std::string> XAPIErrorEnvelope::message() const {
    if (detail && !detail->empty()) return detail;
    if (title && !title->empty()) return title;
    // Only the first item is tried, even if a later one has a message.
    if (errors && !errors->empty() && errors->front().message) return errors->front().message;
    return std::nullopt;
}

} // namespace quarry
