/*
 * Cleans handles in two strengths, the stronger one built on the weaker.
 */
#include "QuarryCore/Lead/HandleText.h"

#include "QuarryCore/Text/Text.h"

namespace quarry::HandleText {

std::string removingAtSigns(std::string_view handle) {
    std::string out;
    out.reserve(handle.size());
    // "@" is a single byte that never occurs inside a UTF-8 multibyte sequence, so no character is
    // split.
    for (char c : handle)
        if (c != '@') out.push_back(c);
    return out;
}

std::string normalized(std::string_view handle) {
    return Text::lowercased(removingAtSigns(handle));
}

} // namespace quarry::HandleText
