/*
 * Answers questions about UTF-8 text and rewrites it: trimming, case mapping, splitting into
 * characters, validity, normalisation and escaping. Trimming, case mapping, splitting, counting
 * and composing test for ASCII first and then work on bytes alone; other text goes to ICU through
 * unicode::text(), which binds the library on first use and throws when it is unavailable. Case
 * mapping and composition pass through UTF-16, while splitting lets ICU read the UTF-8 in place.
 * The one state kept here between calls is a break iterator per thread, attached to a text and
 * detached again within characters().
 */
#include "QuarryCore/Text/Text.h"

#include <cstdint>
#include <cstring>
#include <memory>

// The UTF-8 macros only: they expand in place and bind nothing of the library.
#include <unicode/utf8.h>

#include "QuarryCore/Text/UnicodeOnDemand.h"

namespace quarry::Text {

namespace {

// Decodes the code point at byte offset `i`; advances `i`. Invalid bytes read as U+FFFD.
char32_t next(std::string_view s, std::size_t& i) {
    UChar32 c;
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
    i = static_cast<std::size_t>(pos);
    // U8_NEXT gives a negative value for an ill-formed sequence but still moves past at least one
    // byte, so loops over next() end. The caller must ensure `i` is below s.size().
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

// `drop` is asked about whole code points from both ends. The backward pass stops at `begin`, so
// text that is dropped entirely gives an empty string.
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
        // For a trailing no-break space (C2 A0), `start` has moved from A0, a continuation byte,
        // back to C2, so the whole code point is decoded.
        std::size_t j = start;
        if (!drop(next(s, j))) break;
        end = start;
    }
    return std::string(s.substr(begin, end - begin));
}

// Unicode default case mapping (root locale) of text that is not all ASCII.
std::string mappedCase(std::string_view s, bool upper) {
    const auto& icu = unicode::text();
    const auto map = upper ? icu.toUpper : icu.toLower;
    const std::u16string in = unicode::utf16(s);
    // Mapping can lengthen the text; a longer answer is asked for again at its length.
    std::u16string out(in.size(), u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Cleared on each attempt, because ICU functions return at once when handed a status that
        // already holds a failure.
        unicode::ErrorCode status = 0;
        const int32_t length = map(out.data(), static_cast<int32_t>(out.size()), in.data(),
                                   static_cast<int32_t>(in.size()), "", &status);
        if (status == unicode::bufferOverflowError && attempt == 0) {
            // Upper-casing a lone U+00DF needs two units ("SS") where one was offered: the first
            // call reports overflow and length 2, and the second fits.
            out.assign(static_cast<std::size_t>(length), u'\0');
            continue;
        }
        if (unicode::failed(status)) break;
        out.resize(static_cast<std::size_t>(length));
        return unicode::utf8(out);
    }
    // A failed mapping gives an empty string, not the input.
    return {};
}

} // namespace

// Tab is a control character by category, not a space separator, so it is tested by itself.
bool isWhitespaceCodePoint(char32_t c) {
    return c == U'\t' ||
           unicode::text().charType(static_cast<UChar32>(c)) == unicode::spaceSeparator;
}

bool isNewlineCodePoint(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool hasControlCharacters(std::string_view s, bool allowLineBreaks) {
    // `valid` must outlive the loop, since codePoints() returns slices of it. A lone byte 0x85 is
    // invalid UTF-8 and reads as U+FFFD, so it does not count as the control character U+0085.
    const std::string valid = isValidUTF8(s) ? std::string(s) : sanitizedUTF8(s);
    for (const auto& [c, bytes] : codePoints(valid)) {
        if (allowLineBreaks && (c == '\n' || c == '\r' || c == '\t')) continue;
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            return true;
    }
    return false;
}

std::string singleLine(std::string_view s) {
    const std::string valid = isValidUTF8(s) ? std::string(s) : sanitizedUTF8(s);
    if (!hasControlCharacters(valid, false)) return valid;
    std::string out;
    out.reserve(valid.size());
    for (const auto& [c, bytes] : codePoints(valid)) {
        // Line breaks are tested before controls: LF to CR and U+0085 also lie in the control
        // ranges and would otherwise be dropped, joining the words around them. CR LF gives two
        // spaces.
        if (isNewlineCodePoint(c) || c == '\t')
            out += ' ';
        else if (!(c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)))
            out += bytes;
    }
    return out;
}

std::size_t skipASCII(std::string_view s, std::size_t i) {
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
        // memcpy reads the word at any alignment, and the mask tests the top bit of each byte, so
        // byte order does not matter.
        std::memcpy(&word, s.data() + i, 8);
        // The byte loop below finds the exact place. With the first non-ASCII byte at offset 10,
        // the word at 8 stops this loop and the byte loop steps over 8 and 9. It also handles a
        // tail shorter than eight bytes.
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
    // Must drop the same set as isWhitespaceCodePoint does: space is the only space separator in
    // ASCII.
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
    // Text with any non-ASCII byte is mapped whole by ICU, and comes back empty if the mapping
    // fails.
    return mappedCase(s, false);
}

std::string uppercased(std::string_view s) {
    if (isASCII(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    return mappedCase(s, true);
}

namespace {

// One character iterator per thread: creating one is far dearer than using it. None when
// ICU's data cannot give one.
class CharacterIterator {
public:
    CharacterIterator() {
        unicode::ErrorCode status = 0;
        // Opened without text; characters() attaches one per call. After a failure the pointer
        // stays null for the rest of the thread, with no second try.
        iterator_ = icu_.breakOpen(unicode::characterBreaks, "", nullptr, 0, &status);
        if (unicode::failed(status) && iterator_) {
            icu_.breakClose(iterator_);
            iterator_ = nullptr;
        }
    }
    // The object owns the iterator; a copy would close it twice.
    CharacterIterator(const CharacterIterator&) = delete;
    CharacterIterator& operator=(const CharacterIterator&) = delete;
    ~CharacterIterator() {
        if (iterator_) icu_.breakClose(iterator_);
    }

    unicode::BreakIterator* get() const { return iterator_; }

private:
    const unicode::TextFunctions& icu_ = unicode::text();
    unicode::BreakIterator* iterator_ = nullptr;
};

} // namespace

// The slices point into `s`, so its bytes must outlive the result.
std::vector<std::string_view> characters(std::string_view s) {
    std::vector<std::string_view> out;
    if (s.empty()) return out;
    if (isASCII(s)) {
        // In ASCII only CR LF joins two code points into one character.
        out.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            std::size_t n = (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
            out.push_back(s.substr(i, n));
            // The loop adds the other step, so CR LF moves on by two: "a\r\nb" gives three slices.
            i += n - 1;
        }
        return out;
    }
    const auto& icu = unicode::text();
    thread_local const CharacterIterator characterIterator;
    unicode::BreakIterator* it = characterIterator.get();
    unicode::ErrorCode status = 0;
    unicode::Text* text =
        icu.textOpenUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    // Opening and attaching share `status`, so the test below catches a failure of either one.
    if (it && !unicode::failed(status)) icu.breakSetUText(it, text, &status);
    if (unicode::failed(status) || !it) {
        // Without ICU's data every code point stands alone.
        for (std::size_t i = 0; i < s.size();) {
            std::size_t start = i;
            next(s, i);
            out.push_back(s.substr(start, i - start));
        }
        if (text) icu.textClose(text);
        return out;
    }
    // Break positions in a UTF-8 UText are byte offsets, so they cut `s` directly. Each end is the
    // start of the next character.
    int32_t start = icu.breakFirst(it);
    for (int32_t end = icu.breakNext(it); end != unicode::breakDone;
         start = end, end = icu.breakNext(it))
        out.push_back(
            s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    // Detach the iterator from this text before the text goes away.
    static constexpr unicode::UChar nothing[1] = {0};
    status = 0;
    // ICU keeps the pointer rather than copying the text, hence the static array: the iterator
    // lives on after this call.
    icu.breakSetText(it, nothing, 0, &status);
    icu.textClose(text);
    return out;
}

namespace {

// The end of the first `n` characters of ASCII text, where only CR LF is two bytes long.
std::size_t asciiPrefixEnd(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    // CR LF uses up one of `n` but two bytes, so the cut never falls between them: two characters
    // of "a\r\nb" end at offset 3.
    for (; i < s.size() && n > 0; --n)
        i += (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    return i;
}

} // namespace

std::size_t characterCount(std::string_view s) {
    if (isASCII(s)) {
        // Counted in place: listing the characters would cost an allocation per call.
        std::size_t pairs = 0;
        for (std::size_t at = s.find("\r\n"); at != std::string_view::npos;
             at = s.find("\r\n", at + 2))
            ++pairs;
        // Each CR LF pair is two bytes but one character: "a\r\nb" has 4 bytes and 1 pair, so 3
        // characters.
        return s.size() - pairs;
    }
    return characters(s).size();
}

std::string prefixCharacters(std::string_view s, std::size_t n) {
    if (isASCII(s)) return std::string(s.substr(0, asciiPrefixEnd(s, n)));
    auto chars = characters(s);
    if (chars.size() <= n) return std::string(s);
    // Character `n` exists after the size check above, and its start is the end of the first `n`.
    // The subtraction holds because the slices point into `s`.
    std::size_t end = static_cast<std::size_t>(chars[n].data() - s.data());
    return std::string(s.substr(0, end));
}

bool isValidUTF8(std::string_view s) {
    for (std::size_t i = skipASCII(s, 0); i < s.size(); i = skipASCII(s, i)) {
        UChar32 c;
        int32_t pos = static_cast<int32_t>(i);
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
        // The macro is used directly because next() turns an error into U+FFFD, which valid text
        // may also contain as EF BF BD.
        if (c < 0) return false;
        i = static_cast<std::size_t>(pos);
    }
    return true;
}

std::string sanitizedUTF8(std::string_view s) {
    if (isValidUTF8(s)) return std::string(s);
    std::string out;
    // A replacement takes three bytes and may stand for one, so the result can outgrow the input:
    // "a\x80b" goes from 3 bytes to 5. The 8 is only headroom.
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
    constexpr uint32_t mask = unicode::letterMask | unicode::markMask | unicode::numberMask;
    // A decimal digit has category 9, so its bit is 0x200, which lies inside numberMask (0xE00).
    return (unicode::categoryMask(c) & mask) != 0;
}

bool isLetterCodePoint(char32_t c) {
    return (unicode::categoryMask(c) & unicode::letterMask) != 0;
}

// Asks for the numeric type, not the category: U+4E94, the Chinese five, is a letter (Lo) and
// still counts.
bool isNumericCodePoint(char32_t c) {
    // Numeric type "none" is 0.
    return unicode::text().intPropertyValue(static_cast<UChar32>(c),
                                            unicode::numericTypeProperty) != 0;
}

bool isPunctuationCodePoint(char32_t c) {
    constexpr uint32_t mask = unicode::punctuationMask | unicode::symbolMask;
    return (unicode::categoryMask(c) & mask) != 0;
}

std::vector<std::pair<char32_t, std::string_view>> codePoints(std::string_view s) {
    std::vector<std::pair<char32_t, std::string_view>> out;
    // A code point takes at least one byte, so the byte count is an upper bound and the vector
    // never regrows.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        char32_t c = next(s, i);
        out.emplace_back(c, s.substr(start, i - start));
    }
    return out;
}

} // namespace quarry::Text

namespace quarry::Text {

std::string nfc(std::string_view s) {
    if (isASCII(s)) return std::string(s);
    const auto& icu = unicode::text();
    unicode::ErrorCode status = 0;
    const unicode::Normalizer* normalizer = icu.nfcInstance(&status);
    // Failures here return the input as it stands, unlike case mapping, which returns nothing. The
    // normalizer is ICU's shared instance and must not be closed.
    if (unicode::failed(status)) return std::string(s);
    const std::u16string in = unicode::utf16(s);
    // Composition can lengthen the text; a longer answer is asked for again at its length.
    std::u16string out(in.size(), u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = 0;
        const int32_t length = icu.normalize(normalizer, in.data(), static_cast<int32_t>(in.size()),
                                             out.data(), static_cast<int32_t>(out.size()), &status);
        if (status == unicode::bufferOverflowError && attempt == 0) {
            // U+0958 is excluded from composition and becomes U+0915 U+093C, so one unit needs
            // two.
            out.assign(static_cast<std::size_t>(length), u'\0');
            continue;
        }
        if (unicode::failed(status)) return std::string(s);
        out.resize(static_cast<std::size_t>(length));
        return unicode::utf8(out);
    }
    return std::string(s);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // ASCII is already in composed form, so differing bytes settle the answer without ICU.
    if (isASCII(a) && isASCII(b)) return false;
    // Distinct invalid bytes must not become equal through their replacement characters.
    if (!isValidUTF8(a) || !isValidUTF8(b)) return false;
    return nfc(a) == nfc(b);
}

std::string markupEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Bytes can be tested singly because no byte of a multi-byte UTF-8 sequence is in the ASCII
    // range. Text that is already escaped is escaped again: "&lt;" becomes "&amp;lt;".
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace quarry::Text
