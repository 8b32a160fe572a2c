#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/JSON/Timestamp.h"

// How the command line reads numbers from words and writes dates, the same in every command.
namespace quarry::CommandWords {

/// An optional sign and decimal digits only, within a signed 64-bit integer; else none.
std::optional<std::int64_t> wholeNumber(std::string_view text);
std::optional<std::int64_t> wholeNumber(const std::optional<std::string>& text);
inline std::optional<std::int64_t> wholeNumber(const std::string& text) {
    return wholeNumber(std::string_view(text));
}
inline std::optional<std::int64_t> wholeNumber(const char* text) {
    return wholeNumber(std::string_view(text));
}

/// A decimal number in the C locale whatever the user's: no blank before it and nothing after.
std::optional<double> decimalNumber(std::string_view text);
std::optional<double> decimalNumber(const std::optional<std::string>& text);
inline std::optional<double> decimalNumber(const std::string& text) {
    return decimalNumber(std::string_view(text));
}
inline std::optional<double> decimalNumber(const char* text) {
    return decimalNumber(std::string_view(text));
}

/// "2026-12-15 02:04:05 +0000".
std::string dateText(Timestamp at);

} // namespace quarry::CommandWords
