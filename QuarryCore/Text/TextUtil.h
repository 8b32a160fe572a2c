#pragma once

#include <string>
#include <string_view>

namespace quarry {

// Clean-up of what outside command-line tools print.
struct TextUtil {
    // Without ANSI escapes: control sequences (ESC [ params intermediates final), operating
    // system commands ended by a bell, then other two-character escapes, in that order.
    static std::string stripANSI(std::string_view text);
    // The answer a user would have seen in the Grok CLI's streaming-json output: the "data" of
    // every line whose object has "type" "text", joined; the text unchanged when there is none.
    // A carriage return and line feed pair is one character, so it does not end a line.
    static std::string extractGrokStreamingVisibleText(std::string_view text);
};

} // namespace quarry
