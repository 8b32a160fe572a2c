/*
 * Converts between instants, held as a signed count of microseconds since 1970, and RFC 3339 text
 * in UTC. Both public parsers share one routine that checks the fixed layout, turns the date into
 * days, subtracts the zone offset and then tries to write the result back, so a parsed instant has
 * a written form. Writing goes through whole seconds rounded down, which drops the fraction and
 * keeps instants before 1970 on the right day. The conversions from floating-point seconds round
 * to the nearest microsecond and clamp instead of overflowing.
 */
#include "QuarryCore/JSON/Timestamp.h"

#include <cmath>
#include <limits>

namespace quarry {

namespace {

using namespace std::chrono;

// Reads exactly `count` decimal digits at `pos`; a sign or blank fails. `out` is set only on
// success.
bool digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > s.size()) return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        char c = s[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

std::optional<Timestamp> parse(std::string_view s, bool allowFraction) {
    int y, mo, d, h, mi, sec;
    // The size test comes before the first direct index: 19 characters of date and time plus at
    // least a one-character zone make 20, so s[4] to s[16] exist.
    if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) ||
        s[7] != '-' || !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) ||
        s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
        return std::nullopt;
    // A seconds value of 60 is refused, so leap seconds do not parse.
    if (mo < 1 || mo > 12 || h > 23 || mi > 59 || sec > 59) return std::nullopt;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() knows month lengths and leap years: 2023-02-29 is refused, 2024-02-29 is taken.
    if (d < 1 || !ymd.ok()) return std::nullopt;

    std::size_t pos = 19;
    std::int64_t fractionUs = 0;
    if (allowFraction && pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t start = pos;
        std::int64_t scale = 100000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            fractionUs += (s[pos] - '0') * scale;
            // ".25" gives 2 * 100000 + 5 * 10000 = 250000. After six digits the scale is 0, so
            // further digits are accepted but cut off, not rounded.
            scale /= 10;
            ++pos;
        }
        // A point needs at least one digit after it.
        if (pos == start) return std::nullopt;
    }
    std::int64_t offsetSeconds = 0;
    if (pos < s.size() && s[pos] == 'Z') {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int oh, om;
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
            !digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // Local time is ahead of UTC for a positive offset, so the offset is subtracted below:
        // 12:00:00+02:00 becomes 10:00:00Z.
        offsetSeconds = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;

    auto days = sys_days(ymd).time_since_epoch().count();
    std::int64_t seconds =
        static_cast<std::int64_t>(days) * 86400 + h * 3600 + mi * 60 + sec - offsetSeconds;
    Timestamp t = Timestamp::fromMicroseconds(seconds * 1000000 + fractionUs);
    // An offset can carry the instant out of the years that can be written back.
    char text[20];
    // For example, 0000-01-01T00:00:00+01:00 falls in the year before 0 and is refused.
    if (!t.writeRFC3339(text)) return std::nullopt;
    return t;
}

} // namespace

Timestamp Timestamp::now() {
    return Timestamp(time_point_cast<Duration>(system_clock::now()));
}

Timestamp Timestamp::fromSecondsSince1970(double seconds) {
    // Adding a half and flooring rounds ties upward: 2.5 becomes 3, -2.5 becomes -2.
    double us = std::floor(seconds * 1e6 + 0.5);
    if (!std::isfinite(us)) return Timestamp();
    // The bound lies just inside the 64-bit range, so the cast below is defined.
    if (us > 9.2e18) us = 9.2e18;
    if (us < -9.2e18) us = -9.2e18;
    return fromMicroseconds(static_cast<std::int64_t>(us));
}

std::int64_t Timestamp::floorSeconds() const {
    std::int64_t us = microsecondsSince1970();
    std::int64_t s = us / 1000000;
    // Division truncates toward zero, so a negative remainder needs one step down: -1500000 gives
    // -1, then -2.
    if (us % 1000000 < 0) --s;
    return s;
}

Timestamp Timestamp::addingSeconds(double seconds) const {
    double us = std::floor(seconds * 1e6 + 0.5);
    // Infinities pass this test and are clamped below.
    if (std::isnan(us)) return *this;
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    // Beyond 2^64 microseconds either way every sum lies outside the range; below it the
    // double converts exactly to 128 bits, where the sum cannot overflow.
    constexpr double twoTo64 = 18446744073709551616.0;
    if (us >= twoTo64) return fromMicroseconds(highest);
    if (us <= -twoTo64) return fromMicroseconds(lowest);
    const __int128 sum = static_cast<__int128>(microsecondsSince1970()) + static_cast<__int128>(us);
    if (sum > highest) return fromMicroseconds(highest);
    if (sum < lowest) return fromMicroseconds(lowest);
    return fromMicroseconds(static_cast<std::int64_t>(sum));
}

std::optional<std::string> Timestamp::rfc3339() const {
    char buf[20];
    if (!writeRFC3339(buf)) return std::nullopt;
    return std::string(buf, 20);
}

// Fills all 20 characters without a terminating zero; on false, `buf` is left untouched.
bool Timestamp::writeRFC3339(char (&buf)[20]) const {
    std::int64_t s = floorSeconds();
    std::int64_t days = s / 86400;
    std::int64_t rem = s % 86400;
    // One second before 1970, s = -1 gives day 0 and rem -1, corrected to day -1 and 86399, which
    // is 23:59:59.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    year_month_day ymd{sys_days{std::chrono::days{days}}};
    int y = static_cast<int>(ymd.year());
    if (y < 0 || y > 9999) return false;
    // Writes digits from the right, padding with zeros to `width`.
    auto put = [&](int pos, int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            buf[pos + i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, y, 4);
    buf[4] = '-';
    put(5, static_cast<int>(static_cast<unsigned>(ymd.month())), 2);
    buf[7] = '-';
    put(8, static_cast<int>(static_cast<unsigned>(ymd.day())), 2);
    buf[10] = 'T';
    put(11, static_cast<int>(rem / 3600), 2);
    buf[13] = ':';
    put(14, static_cast<int>(rem / 60 % 60), 2);
    buf[16] = ':';
    put(17, static_cast<int>(rem % 60), 2);
    buf[19] = 'Z';
    return true;
}

std::optional<Timestamp> Timestamp::parseRFC3339(std::string_view text) {
    return parse(text, false);
}

std::optional<Timestamp> Timestamp::parseRFC3339AllowingFraction(std::string_view text) {
    return parse(text, true);
}

} // namespace quarry
