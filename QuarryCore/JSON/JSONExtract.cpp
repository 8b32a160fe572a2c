#include "QuarryCore/JSON/JSONExtract.h"

#include "QuarryCore/Text/Text.h"

namespace quarry {

std::optional<std::string> JSONExtract::firstJSON(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto chars = Text::characters(text);
    std::size_t start = 0;
    while (start < chars.size() && chars[start] != "{" && chars[start] != "[") ++start;
    if (start == chars.size()) return std::nullopt;
    std::string_view opener = chars[start];
    std::string_view closer = opener == "{" ? "}" : "]";

    bool inString = false;
    bool escaped = false;
    int depth = 0;
    for (std::size_t i = start; i < chars.size(); ++i) {
        std::string_view c = chars[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == "\\")
                escaped = true;
            else if (c == "\"")
                inString = false;
        } else if (c == "\"") {
            inString = true;
        } else if (c == opener) {
            ++depth;
        } else if (c == closer) {
            if (--depth == 0) {
                const char* begin = chars[start].data();
                const char* end = c.data() + c.size();
                return std::string(begin, end);
            }
        }
    }
    return std::nullopt;
}

} // namespace quarry
