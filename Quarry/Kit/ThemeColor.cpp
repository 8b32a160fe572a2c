/*
 * Reads a hex text into a ThemeColor in three steps: trim both ends, gather hex digits into one
 * 64-bit number, then split its low 24 bits into channels.
 */
#include "Quarry/Kit/ThemeColor.h"

#include <cstdint>
#include <limits>

#include <QtCore/QString>

namespace quarry {

namespace {

bool isAlphanumeric(QChar c) {
    return c.isLetterOrNumber() || c.isMark();
}

int hexDigit(QChar c) {
    const auto u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

} // namespace

ThemeColor colorFromHex(std::string_view hex, double opacity) {
    const QString text = QString::fromUtf8(hex.data(), static_cast<qsizetype>(hex.size()));
    qsizetype begin = 0, end = text.size();
    while (begin < end && !isAlphanumeric(text[begin])) ++begin;
    while (end > begin && !isAlphanumeric(text[end - 1])) --end;

    qsizetype at = begin;
    if (end - at >= 3 && text[at] == u'0' && (text[at + 1] == u'x' || text[at + 1] == u'X') &&
        hexDigit(text[at + 2]) >= 0)
        at += 2;
    // "#1D9BF0" gives 0x1D9BF0, so the channels are 29, 155 and 240 over 255. "#FFF" gives
    // 0x000FFF: red 0, green 15, blue 255.
    std::uint64_t value = 0;
    for (; at < end; ++at) {
        const int digit = hexDigit(text[at]);
        if (digit < 0) break;
        // Too many digits saturate, as the platform's scanner does.
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
            // Once saturated, the value stays so for the remaining digits. Its low 24 bits are all
            // ones, so the colour is white.
            value = std::numeric_limits<std::uint64_t>::max();
            continue;
        }
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return {static_cast<double>((value >> 16) & 0xFF) / 255.0,
            static_cast<double>((value >> 8) & 0xFF) / 255.0,
            static_cast<double>(value & 0xFF) / 255.0, opacity};
}

} // namespace quarry
