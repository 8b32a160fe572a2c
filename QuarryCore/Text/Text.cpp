#include "QuarryCore/Text/Text.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace quarry::Text {

namespace {

// Decodes the code point at byte offset `i`; advances `i`. Invalid bytes read as U+FFFD.
char32_t next(std::string_view s, std::size_t& i) {
    UChar32 c;
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
    i = static_cast<std::size_t>(pos);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

template <class Pred> std::string trim(std::string_view s, Pred drop) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t j = begin;
        if (!drop(next(s, j))) break;
        begin = j;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the previous code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t j = start;
        if (!drop(next(s, j))) break;
        end = start;
    }
    return std::string(s.substr(begin, end - begin));
}

icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUTF8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

} // namespace

bool isWhitespaceCodePoint(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isNewlineCodePoint(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::size_t skipASCII(std::string_view s, std::size_t i) {
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
        std::memcpy(&word, s.data() + i, 8);
        if (word & highBits) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}

bool isASCII(std::string_view s) {
    return skipASCII(s, 0) == s.size();
}

namespace {

// Trims ASCII text without decoding it; `drop` sees single bytes.
template <class Pred> std::string trimASCII(std::string_view s, Pred drop) {
    std::size_t b = 0, e = s.size();
    while (b < e && drop(s[b])) ++b;
    while (e > b && drop(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

} // namespace

std::string trimWhitespace(std::string_view s) {
    if (isASCII(s)) return trimASCII(s, [](char c) { return c == ' ' || c == '\t'; });
    return trim(s, isWhitespaceCodePoint);
}

std::string trimWhitespaceAndNewlines(std::string_view s) {
    // In ASCII the white space is space and tab, the line breaks LF, VT, FF and CR.
    if (isASCII(s))
        return trimASCII(s, [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
    return trim(s, [](char32_t c) { return isWhitespaceCodePoint(c) || isNewlineCodePoint(c); });
}

bool isBlank(std::string_view s) {
    return trimWhitespaceAndNewlines(s).empty();
}

std::string lowercased(std::string_view s) {
    if (isASCII(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return toUTF8(toUnicode(s).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view s) {
    if (isASCII(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    return toUTF8(toUnicode(s).toUpper(icu::Locale::getRoot()));
}

namespace {

// One character iterator per thread: creating one is far dearer than using it.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return it.get();
}

} // namespace

std::vector<std::string_view> characters(std::string_view s) {
    std::vector<std::string_view> out;
    if (s.empty()) return out;
    if (isASCII(s)) {
        // In ASCII only CR LF joins two code points into one character.
        out.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            std::size_t n = (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
            out.push_back(s.substr(i, n));
            i += n - 1;
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::BreakIterator* it = characterIterator();
    UText text = UTEXT_INITIALIZER;
    utext_openUTF8(&text, s.data(), static_cast<int64_t>(s.size()), &status);
    if (it) it->setText(&text, status);
    if (U_FAILURE(status) || !it) {
        // Without ICU's data every code point stands alone.
        for (std::size_t i = 0; i < s.size();) {
            std::size_t start = i;
            next(s, i);
            out.push_back(s.substr(start, i - start));
        }
        utext_close(&text);
        return out;
    }
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        out.push_back(
            s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    // Detach the iterator from this text before the text goes away.
    it->setText(icu::UnicodeString());
    utext_close(&text);
    return out;
}

std::size_t characterCount(std::string_view s) {
    return characters(s).size();
}

std::string prefixCharacters(std::string_view s, std::size_t n) {
    auto chars = characters(s);
    if (chars.size() <= n) return std::string(s);
    std::size_t end = static_cast<std::size_t>(chars[n].data() - s.data());
    return std::string(s.substr(0, end));
}

bool isValidUTF8(std::string_view s) {
    for (std::size_t i = skipASCII(s, 0); i < s.size(); i = skipASCII(s, i)) {
        UChar32 c;
        int32_t pos = static_cast<int32_t>(i);
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
        if (c < 0) return false;
        i = static_cast<std::size_t>(pos);
    }
    return true;
}

std::string sanitizedUTF8(std::string_view s) {
    if (isValidUTF8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        UChar32 c;
        int32_t pos = static_cast<int32_t>(i);
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
        i = static_cast<std::size_t>(pos);
        if (c < 0)
            out.append("\xEF\xBF\xBD");
        else
            out.append(s.substr(start, i - start));
    }
    return out;
}

bool isAlphanumericCodePoint(char32_t c) {
    constexpr uint32_t mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0;
}

bool isLetterCodePoint(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}

bool isNumericCodePoint(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isPunctuationCodePoint(char32_t c) {
    constexpr uint32_t mask = U_GC_P_MASK | U_GC_S_MASK;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0;
}

std::vector<std::pair<char32_t, std::string_view>> codePoints(std::string_view s) {
    std::vector<std::pair<char32_t, std::string_view>> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        char32_t c = next(s, i);
        out.emplace_back(c, s.substr(start, i - start));
    }
    return out;
}

} // namespace quarry::Text

#include <unicode/normalizer2.h>

namespace quarry::Text {

std::string nfc(std::string_view s) {
    if (isASCII(s)) return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(s);
    icu::UnicodeString out = normalizer->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size()))),
        status);
    if (U_FAILURE(status)) return std::string(s);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (isASCII(a) && isASCII(b)) return false;
    // Distinct invalid bytes must not become equal through their replacement characters.
    if (!isValidUTF8(a) || !isValidUTF8(b)) return false;
    return nfc(a) == nfc(b);
}

} // namespace quarry::Text
