#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Text rules on UTF-8 strings, by Unicode's definitions (ICU): user-perceived characters
// (grapheme clusters), white space, case mapping.
namespace quarry::Text {

// "&", "<", ">" and both quotes as entities, for text placed in HTML or notice markup.
std::string markupEscaped(std::string_view s);

// Removes leading and trailing white space (tab and space separators), keeping line breaks.
std::string trimWhitespace(std::string_view s);
// Removes leading and trailing white space and line breaks.
std::string trimWhitespaceAndNewlines(std::string_view s);
// True when nothing but white space and line breaks remains.
bool isBlank(std::string_view s);

bool isWhitespaceCodePoint(char32_t c);
bool isNewlineCodePoint(char32_t c);
// Whether `s` holds a control character (C0, DEL, C1) or a line or paragraph separator;
// `allowLineBreaks` lets line feeds, carriage returns and tabs through (multi-line notes).
bool hasControlCharacters(std::string_view s, bool allowLineBreaks);
// `s` as valid UTF-8 on one line: each line break or tab becomes a space and every other
// control character is dropped (a header or a one-line label).
std::string singleLine(std::string_view s);

// Unicode default lower-casing (root locale).
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);

// The user-perceived characters of `s`, as slices of it.
std::vector<std::string_view> characters(std::string_view s);
std::size_t characterCount(std::string_view s);
// The first `n` user-perceived characters (all of `s` when it has fewer).
std::string prefixCharacters(std::string_view s, std::size_t n);

// No byte of `s` is above 0x7F; checked eight bytes at a time.
bool isASCII(std::string_view s);
// The offset of the first byte at or after `i` that is not ASCII (`s.size()` when none is).
std::size_t skipASCII(std::string_view s, std::size_t i);

bool isValidUTF8(std::string_view s);
// Replaces every invalid UTF-8 sequence with U+FFFD; for bytes that come from outside.
std::string sanitizedUTF8(std::string_view s);

// Unicode letters, marks and digits (general categories L, M and N).
bool isAlphanumericCodePoint(char32_t c);
// Unicode letters (general category L), of any script.
bool isLetterCodePoint(char32_t c);
// Has a Unicode numeric type: decimal digits, other digits and numeric characters.
bool isNumericCodePoint(char32_t c);
// Unicode punctuation and symbols (general categories P and S), as Markdown's emphasis rules
// read them.
bool isPunctuationCodePoint(char32_t c);
// The code points of `s`, each with the bytes it takes (invalid bytes read as U+FFFD).
std::vector<std::pair<char32_t, std::string_view>> codePoints(std::string_view s);

} // namespace quarry::Text

namespace quarry::Text {

// Unicode canonical composition (NFC); invalid bytes read as U+FFFD.
std::string nfc(std::string_view s);
// Equal as characters: precomposed and decomposed forms of one character count as equal.
bool canonicallyEqual(std::string_view a, std::string_view b);

} // namespace quarry::Text
