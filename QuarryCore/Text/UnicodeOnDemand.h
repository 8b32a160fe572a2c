#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The few ICU functions that the text rules and the local calendar call, declared here after
// ICU's documented C interface and bound from libicuuc and libicui18n on the first call: most
// commands meet only ASCII text, and binding ICU at start cost them more than their own work.
// Without the library the call that needs it throws an error that says so.
namespace quarry::unicode {

using UChar = char16_t;
using UChar32 = std::int32_t;
// ICU's error code: 0 is success, a positive value a failure, a negative one a warning.
using ErrorCode = int;
inline constexpr ErrorCode bufferOverflowError = 15;
inline bool failed(ErrorCode code) {
    return code > 0;
}

// The library's own types, only ever handled through pointers.
struct BreakIterator;
struct Text;
struct Normalizer;
struct Calendar;

// General categories as the library numbers them (u_charType), and masks of their groups.
inline constexpr int spaceSeparator = 12;
inline constexpr std::uint32_t letterMask = 0x3Eu;            // Lu Ll Lt Lm Lo
inline constexpr std::uint32_t markMask = 0x1C0u;             // Mn Me Mc
inline constexpr std::uint32_t numberMask = 0xE00u;           // Nd Nl No
inline constexpr std::uint32_t punctuationMask = 0x30F80000u; // Pd Ps Pe Pc Po Pi Pf
inline constexpr std::uint32_t symbolMask = 0x0F000000u;      // Sm Sc Sk So

// Properties (UProperty) and the grapheme cluster break values used.
inline constexpr int whiteSpaceProperty = 31;
inline constexpr int numericTypeProperty = 0x1009;
inline constexpr int graphemeClusterBreakProperty = 0x1012;
inline constexpr int graphemeExtend = 3;
inline constexpr int graphemeSpacingMark = 10;
inline constexpr int graphemeZWJ = 17;
// East Asian width (a terminal gives Wide and Fullwidth characters two cells) and emoji drawn
// as pictures by default, which take two cells as well.
inline constexpr int eastAsianWidthProperty = 0x1004;
inline constexpr int eastAsianFullwidth = 3;
inline constexpr int eastAsianWide = 5;
inline constexpr int emojiPresentationProperty = 58;

inline constexpr int characterBreaks = 0; // UBRK_CHARACTER
inline constexpr std::int32_t breakDone = -1;
inline constexpr int gregorianCalendar = 1; // UCAL_GREGORIAN
// Calendar fields (UCalendarDateFields).
inline constexpr int dateField = 5;
inline constexpr int hourOfDayField = 11;
inline constexpr int minuteField = 12;
inline constexpr int secondField = 13;
inline constexpr int millisecondField = 14;

// libicuuc: properties, case mapping, conversion, character breaks, normalisation.
struct TextFunctions {
    std::int8_t (*charType)(UChar32);
    std::int32_t (*intPropertyValue)(UChar32, int property);
    std::int8_t (*hasBinaryProperty)(UChar32, int property);
    std::int32_t (*toLower)(UChar* out, std::int32_t capacity, const UChar* in, std::int32_t length,
                            const char* locale, ErrorCode*);
    std::int32_t (*toUpper)(UChar* out, std::int32_t capacity, const UChar* in, std::int32_t length,
                            const char* locale, ErrorCode*);
    UChar* (*fromUTF8)(UChar* out, std::int32_t capacity, std::int32_t* written, const char* in,
                       std::int32_t length, UChar32 substitute, std::int32_t* substitutions,
                       ErrorCode*);
    char* (*toUTF8)(char* out, std::int32_t capacity, std::int32_t* written, const UChar* in,
                    std::int32_t length, UChar32 substitute, std::int32_t* substitutions,
                    ErrorCode*);
    BreakIterator* (*breakOpen)(int type, const char* locale, const UChar* text,
                                std::int32_t length, ErrorCode*);
    void (*breakSetUText)(BreakIterator*, Text*, ErrorCode*);
    void (*breakSetText)(BreakIterator*, const UChar* text, std::int32_t length, ErrorCode*);
    std::int32_t (*breakFirst)(BreakIterator*);
    std::int32_t (*breakNext)(BreakIterator*);
    void (*breakClose)(BreakIterator*);
    Text* (*textOpenUTF8)(Text*, const char* text, std::int64_t length, ErrorCode*);
    Text* (*textClose)(Text*);
    const Normalizer* (*nfcInstance)(ErrorCode*);
    std::int32_t (*normalize)(const Normalizer*, const UChar* in, std::int32_t length, UChar* out,
                              std::int32_t capacity, ErrorCode*);
};

// libicui18n: the Gregorian calendar in the host's time zone.
struct CalendarFunctions {
    std::int32_t (*hostTimeZone)(UChar* out, std::int32_t capacity, ErrorCode*);
    Calendar* (*open)(const UChar* zone, std::int32_t length, const char* locale, int type,
                      ErrorCode*);
    void (*close)(Calendar*);
    void (*setMillis)(Calendar*, double millis, ErrorCode*);
    double (*getMillis)(const Calendar*, ErrorCode*);
    void (*set)(Calendar*, int field, std::int32_t value);
    void (*add)(Calendar*, int field, std::int32_t amount, ErrorCode*);
};

// The functions, bound once for the process (thread-safe). Each throws std::runtime_error
// saying that `operation` needs ICU when the library cannot be loaded or lacks one of them.
const TextFunctions& text(std::string_view operation = "Unicode text handling");
const CalendarFunctions& calendar(std::string_view operation = "Local calendar arithmetic");

// The general category of `c` as a one-bit mask, to test against the masks above.
inline std::uint32_t categoryMask(char32_t c) {
    return 1u << text().charType(static_cast<UChar32>(c));
}

// UTF-8 to UTF-16 and back, every invalid sequence or lone surrogate read as U+FFFD.
std::u16string utf16(std::string_view s);
std::string utf8(std::u16string_view s);

// The identifier of the host's time zone as ICU detects it now (TZ is read on every call).
std::optional<std::u16string> hostTimeZone();

} // namespace quarry::unicode
