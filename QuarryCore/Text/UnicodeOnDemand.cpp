#include "QuarryCore/Text/UnicodeOnDemand.h"

#include "QuarryCore/Platform/LibraryOnDemand.h"

// The major version of the ICU the program was built against (from its pkg-config module):
// it names the libraries, and every function carries it as a suffix ("u_charType_72").
#ifndef QUARRY_ICU_MAJOR
#error "QUARRY_ICU_MAJOR must name the ICU major version"
#endif
#define QUARRY_TEXT_OF(x) #x
#define QUARRY_TEXT(x) QUARRY_TEXT_OF(x)

namespace quarry::unicode {

namespace {

constexpr const char* version = QUARRY_TEXT(QUARRY_ICU_MAJOR);

struct LoadedText {
    LibraryOnDemand library{"libicuuc.so." QUARRY_TEXT(QUARRY_ICU_MAJOR),
                            std::string("_") + version};
    TextFunctions f{};

    LoadedText() {
        library.bind("u_charType", f.charType);
        library.bind("u_getIntPropertyValue", f.intPropertyValue);
        library.bind("u_hasBinaryProperty", f.hasBinaryProperty);
        library.bind("u_strToLower", f.toLower);
        library.bind("u_strToUpper", f.toUpper);
        library.bind("u_strFromUTF8WithSub", f.fromUTF8);
        library.bind("u_strToUTF8WithSub", f.toUTF8);
        library.bind("ubrk_open", f.breakOpen);
        library.bind("ubrk_setUText", f.breakSetUText);
        library.bind("ubrk_setText", f.breakSetText);
        library.bind("ubrk_first", f.breakFirst);
        library.bind("ubrk_next", f.breakNext);
        library.bind("ubrk_close", f.breakClose);
        library.bind("utext_openUTF8", f.textOpenUTF8);
        library.bind("utext_close", f.textClose);
        library.bind("unorm2_getNFCInstance", f.nfcInstance);
        library.bind("unorm2_normalize", f.normalize);
    }
};

struct LoadedCalendar {
    LibraryOnDemand library{"libicui18n.so." QUARRY_TEXT(QUARRY_ICU_MAJOR),
                            std::string("_") + version};
    CalendarFunctions f{};

    LoadedCalendar() {
        library.bind("ucal_getHostTimeZone", f.hostTimeZone);
        library.bind("ucal_open", f.open);
        library.bind("ucal_close", f.close);
        library.bind("ucal_setMillis", f.setMillis);
        library.bind("ucal_getMillis", f.getMillis);
        library.bind("ucal_set", f.set);
        library.bind("ucal_add", f.add);
    }
};

} // namespace

// A library without one of the functions is not used at all, so no rule half-works.
const TextFunctions& text(std::string_view operation) {
    static const LoadedText loaded;
    if (!loaded.library.complete()) loaded.library.throwUnavailable(operation);
    return loaded.f;
}

const CalendarFunctions& calendar(std::string_view operation) {
    static const LoadedCalendar loaded;
    if (!loaded.library.complete()) loaded.library.throwUnavailable(operation);
    return loaded.f;
}

std::u16string utf16(std::string_view s) {
    // Never more code units than bytes: an invalid sequence of any length becomes one unit.
    std::u16string out(s.size(), u'\0');
    std::int32_t written = 0;
    ErrorCode status = 0;
    text().fromUTF8(out.data(), static_cast<std::int32_t>(out.size()), &written, s.data(),
                    static_cast<std::int32_t>(s.size()), 0xFFFD, nullptr, &status);
    if (failed(status)) return {};
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string utf8(std::u16string_view s) {
    // At most three bytes a code unit; a surrogate pair takes four for its two.
    std::string out(s.size() * 3, '\0');
    std::int32_t written = 0;
    ErrorCode status = 0;
    text().toUTF8(out.data(), static_cast<std::int32_t>(out.size()), &written, s.data(),
                  static_cast<std::int32_t>(s.size()), 0xFFFD, nullptr, &status);
    if (failed(status)) return {};
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<std::u16string> hostTimeZone() {
    const auto& icu = calendar("Finding the local time zone");
    // Zone identifiers are short; a longer one is asked for again at its length.
    std::u16string id(64, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        ErrorCode status = 0;
        const std::int32_t length =
            icu.hostTimeZone(id.data(), static_cast<std::int32_t>(id.size()), &status);
        if (status == bufferOverflowError && attempt == 0) {
            id.assign(static_cast<std::size_t>(length), u'\0');
            continue;
        }
        if (failed(status)) return std::nullopt;
        id.resize(static_cast<std::size_t>(length));
        return id;
    }
    return std::nullopt;
}

} // namespace quarry::unicode
