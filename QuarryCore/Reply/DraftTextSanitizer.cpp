#include "QuarryCore/Reply/DraftTextSanitizer.h"

#include <vector>

#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Text/UnicodeOnDemand.h"

namespace quarry::DraftTextSanitizer {

namespace {

bool holds(std::string_view character, std::initializer_list<char32_t> scalars) {
    for (const auto& [c, bytes] : Text::codePoints(character))
        for (char32_t s : scalars)
            if (c == s) return true;
    return false;
}

char32_t firstScalar(std::string_view character) {
    auto points = Text::codePoints(character);
    return points.empty() ? 0 : points.front().first;
}

// A character is judged by its first scalar, so "\r\n" is white space and "e" with an accent
// is a letter.
bool isWhitespace(std::string_view character) {
    return unicode::text().hasBinaryProperty(static_cast<unicode::UChar32>(firstScalar(character)),
                                             unicode::whiteSpaceProperty) != 0;
}

bool isLetter(std::string_view character) {
    return (unicode::categoryMask(firstScalar(character)) & unicode::letterMask) != 0;
}

bool isOneOf(std::string_view character, std::string_view set) {
    return character.size() == 1 && set.find(character.front()) != std::string_view::npos;
}

// A character that begins with a mark or joiner which has lost its base (after a line break,
// say) would fuse with a space written before it into one white-space character, and a second
// pass would drop both; so no space is written before it.
bool fusesWithSpace(std::string_view character) {
    switch (unicode::text().intPropertyValue(static_cast<unicode::UChar32>(firstScalar(character)),
                                             unicode::graphemeClusterBreakProperty)) {
    case unicode::graphemeExtend:
    case unicode::graphemeZWJ:
    case unicode::graphemeSpacingMark:
        return true;
    default:
        return false;
    }
}

bool isClosingMark(std::string_view character) {
    return isOneOf(character, ",.!?;:)");
}
bool isSentenceEnd(std::string_view character) {
    return isOneOf(character, ".!?;:,");
}

} // namespace

bool isForbiddenDash(std::string_view character) {
    return holds(character, {U'\u2013', U'\u2014', U'\u2015'});
}

bool isEnDash(std::string_view character) {
    return holds(character, {U'\u2013'});
}

std::string sanitize(std::string_view text) {
    const std::vector<std::string_view> input = Text::characters(text);
    // The output as characters, so that trailing white space and the last character are
    // found without walking it again.
    std::vector<std::string> out;
    bool pendingSpace = false;
    bool capitalizeNext = false;

    for (std::size_t i = 0; i < input.size(); ++i) {
        const std::string_view c = input[i];
        if (isForbiddenDash(c)) {
            const bool beforeSpace = i > 0 && isWhitespace(input[i - 1]);
            const bool afterSpace = i + 1 < input.size() && isWhitespace(input[i + 1]);
            if (isEnDash(c) && !beforeSpace && !afterSpace) {
                if (pendingSpace && !out.empty()) out.emplace_back(" ");
                out.emplace_back("-");
                pendingSpace = false;
                continue;
            }
            while (!out.empty() && isWhitespace(out.back())) out.pop_back();
            if (!out.empty() && !isSentenceEnd(out.back())) {
                out.emplace_back(".");
                capitalizeNext = true;
            }
            pendingSpace = !out.empty();
            while (i + 1 < input.size() && isWhitespace(input[i + 1])) ++i;
            continue;
        }
        if (isWhitespace(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace && !out.empty() && !isClosingMark(c) && !fusesWithSpace(c))
            out.emplace_back(" ");
        if (capitalizeNext && isLetter(c)) {
            out.push_back(Text::uppercased(c));
            capitalizeNext = false;
        } else {
            out.emplace_back(c);
            if (isLetter(c)) capitalizeNext = false;
        }
        pendingSpace = false;
    }

    std::string joined;
    for (const auto& piece : out) joined += piece;
    return Text::trimWhitespaceAndNewlines(joined);
}

} // namespace quarry::DraftTextSanitizer
