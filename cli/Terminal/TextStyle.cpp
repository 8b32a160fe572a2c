/*
 * Maps a style to the terminal escape sequence that switches it on; plain gives an empty string.
 */
#include "cli/Terminal/TextStyle.h"

namespace quarry {

std::string_view textStyleStart(TextStyle style) {
    switch (style) {
    case TextStyle::plain:
        return "";
    case TextStyle::dim:
        return "\x1b[2m";
    case TextStyle::bold:
        return "\x1b[1m";
    case TextStyle::green:
        return "\x1b[32m";
    case TextStyle::yellow:
        return "\x1b[33m";
    case TextStyle::red:
        return "\x1b[31m";
    case TextStyle::cyan:
        return "\x1b[36m";
    }
    // Reached only by a value outside the enumerators, which gets no styling.
    return "";
}

} // namespace quarry
