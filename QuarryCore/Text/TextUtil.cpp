/*
 * Strips terminal escapes from tool output and gathers the answer text out of line-by-line JSON.
 * The two jobs share no state. The first passes the text through three filters, each copying what
 * it does not recognise; the second parses line by line and falls back to its whole input.
 */
#include "QuarryCore/Text/TextUtil.h"

#include <boost/json/parse.hpp>

#include <vector>

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

constexpr char esc = '\x1B';

// ESC [ [0-9;?]* [ -/]* [@-~]
std::string stripControlSequences(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == esc && i + 1 < s.size() && s[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';' || s[j] == '?'))
                ++j;
            while (j < s.size() && s[j] >= ' ' && s[j] <= '/') ++j;
            // In ESC [31m the scan passes "31" and ends on "m", so all five bytes go. Without a
            // final byte, ESC is copied and reading resumes at "[".
            if (j < s.size() && s[j] >= '@' && s[j] <= '~') {
                i = j + 1;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

// ESC ] [^BEL]* BEL
std::string stripOperatingSystemCommands(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == esc && i + 1 < s.size() && s[i + 1] == ']') {
            auto bell = s.find('\x07', i + 2);
            if (bell != std::string_view::npos) {
                i = bell + 1;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

// ESC [@-Z\\-_]
std::string stripTwoCharacterEscapes(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        // "[" lies between the two ranges, so an unfinished control sequence stays whole.
        if (s[i] == esc && i + 1 < s.size() &&
            ((s[i + 1] >= '@' && s[i + 1] <= 'Z') || (s[i + 1] >= '\\' && s[i + 1] <= '_'))) {
            i += 2;
            continue;
        }
        out += s[i++];
    }
    return out;
}

} // namespace

std::string TextUtil::stripANSI(std::string_view text) {
    if (text.find(esc) == std::string_view::npos) return std::string(text);
    // The innermost filter runs first. "]" is in the two-character range, so that filter must come
    // last, or it would take ESC ] and leave the command's body behind.
    return stripTwoCharacterEscapes(stripOperatingSystemCommands(stripControlSequences(text)));
}

std::string TextUtil::extractGrokStreamingVisibleText(std::string_view text) {
    std::vector<std::string> pieces;
    bool found = false;
    std::size_t start = 0;
    auto take = [&](std::string_view line) {
        auto trimmed = Text::trimWhitespaceAndNewlines(line);
        if (trimmed.empty() || trimmed.front() != '{') return;
        boost::system::error_code ec;
        // With `ec` a malformed line is skipped instead of throwing.
        auto value = boost::json::parse(trimmed, ec);
        if (ec || !value.is_object()) return;
        const auto& object = value.as_object();
        auto* type = object.if_contains("type");
        if (!type || !type->is_string() || type->as_string() != "text") return;
        if (auto* data = object.if_contains("data"); data && data->is_string()) {
            pieces.emplace_back(data->as_string());
            // Set even for empty "data", so such output gives an empty answer, not the raw JSON.
            found = true;
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) continue;
        take(text.substr(start, i - start));
        start = i + 1;
    }
    // Takes the last line, which may lack a line feed; an empty rest is ignored.
    take(text.substr(start));
    if (!found) return std::string(text);
    std::string joined;
    for (auto& p : pieces) joined += p;
    return joined;
}

} // namespace quarry
