#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarry {

// An instant on the system clock with microsecond precision. JSON carries it as an RFC 3339
// text in whole seconds (see CoreJSON); in memory it keeps its fraction.
class Timestamp {
public:
    using Duration = std::chrono::microseconds;
    using TimePoint = std::chrono::sys_time<Duration>;

    constexpr Timestamp() = default;
    constexpr explicit Timestamp(TimePoint t) : time_(t) {}

    static Timestamp now();
    static Timestamp fromSecondsSince1970(double seconds);
    static constexpr Timestamp fromMicroseconds(std::int64_t us) {
        return Timestamp(TimePoint(Duration(us)));
    }
    static constexpr Timestamp fromMilliseconds(std::int64_t ms) {
        return fromMicroseconds(ms * 1000);
    }
    static constexpr Timestamp fromSeconds(std::int64_t s) { return fromMicroseconds(s * 1000000); }

    constexpr TimePoint timePoint() const { return time_; }
    constexpr std::int64_t microsecondsSince1970() const {
        return time_.time_since_epoch().count();
    }
    double secondsSince1970() const { return static_cast<double>(microsecondsSince1970()) / 1e6; }
    // Whole seconds since 1970, rounded toward minus infinity.
    std::int64_t floorSeconds() const;
    // Seconds from `other` to this instant (positive when this one is later).
    double secondsSince(Timestamp other) const {
        return static_cast<double>(microsecondsSince1970() - other.microsecondsSince1970()) / 1e6;
    }
    // Saturates at the ends of the representable range; NaN adds nothing.
    Timestamp addingSeconds(double seconds) const;
    constexpr Timestamp operator+(Duration d) const { return Timestamp(time_ + d); }
    constexpr Timestamp operator-(Duration d) const { return Timestamp(time_ - d); }

    // The same instant cut down to its whole second.
    Timestamp truncatedToSecond() const { return fromSeconds(floorSeconds()); }

    // "2025-03-01T09:30:00Z": UTC, whole seconds (the fraction is dropped, never rounded).
    // Absent when the year falls outside 0000...9999.
    std::optional<std::string> rfc3339() const;
    // The same text into `out` (20 characters, no terminator); false outside 0000...9999.
    bool writeRFC3339(char (&out)[20]) const;
    // Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+HH:MM"/"-HH:MM"; nothing else, and no
    // instant whose UTC year falls outside 0000...9999 (it could not be written back).
    static std::optional<Timestamp> parseRFC3339(std::string_view text);
    // The same, with an optional fraction of a second after the seconds.
    static std::optional<Timestamp> parseRFC3339AllowingFraction(std::string_view text);

    constexpr auto operator<=>(const Timestamp&) const = default;
    constexpr bool operator==(const Timestamp&) const = default;

private:
    TimePoint time_{};
};

} // namespace quarry
