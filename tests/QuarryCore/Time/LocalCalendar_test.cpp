#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Time/CurrentTimeZone.h"
#include "QuarryCore/Time/LocalCalendar.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

Timestamp utc(const char* text) {
    return *Timestamp::parseRFC3339(text);
}

QuarryEnvironment zoned(const char* tz) {
    return QuarryEnvironment({{"TZ", tz}});
}

// Each zone's day around one instant: where it starts, the same time a day later, and the last
// moment before the next day, all as the environment's TZ names the zone.
TEST(LocalCalendar, DaysOfTheZoneTheEnvironmentNames) {
    struct Row {
        const char* tz;
        const char* zone;
        const char* at;
        const char* dayStart;
        const char* dayLater;
        const char* lastMoment;
    };
    const Row rows[] = {
        {"UTC", "UTC", "2025-03-10T04:30:00Z", "2025-03-10T00:00:00Z", "2025-03-11T04:30:00Z",
         "2025-03-10T23:59:59Z"},
        // Clocks go forward at 02:00 on 29 March 2026: that day has 23 hours.
        {"Europe/Berlin", "Europe/Berlin", "2026-03-28T11:00:00Z", "2026-03-27T23:00:00Z",
         "2026-03-29T10:00:00Z", "2026-03-28T22:59:59Z"},
        {"Europe/Berlin", "Europe/Berlin", "2026-03-29T12:00:00Z", "2026-03-28T23:00:00Z",
         "2026-03-30T12:00:00Z", "2026-03-29T21:59:59Z"},
        // The ':' the C library allows before a zone's name.
        {":Europe/Berlin", "Europe/Berlin", "2026-03-29T12:00:00Z", "2026-03-28T23:00:00Z",
         "2026-03-30T12:00:00Z", "2026-03-29T21:59:59Z"},
        // Chile moved its clocks from 24:00 to 01:00 on 7-8 September 2024: the day starts at
        // 01:00.
        {"America/Santiago", "America/Santiago", "2024-09-08T15:00:00Z", "2024-09-08T04:00:00Z",
         "2024-09-09T15:00:00Z", "2024-09-09T02:59:59Z"},
        // A zone the data does not know, and an empty TZ, count as UTC.
        {"Nowhere/Bogus", "Nowhere/Bogus", "2025-03-10T04:30:00Z", "2025-03-10T00:00:00Z",
         "2025-03-11T04:30:00Z", "2025-03-10T23:59:59Z"},
        {"", "UTC", "2025-03-10T04:30:00Z", "2025-03-10T00:00:00Z", "2025-03-11T04:30:00Z",
         "2025-03-10T23:59:59Z"},
    };
    for (const auto& row : rows) {
        const auto calendar = LocalCalendar::of(zoned(row.tz));
        EXPECT_EQ(calendar.zoneIdentifier(), row.zone) << row.tz;
        EXPECT_EQ(calendar.startOfDay(utc(row.at)), utc(row.dayStart)) << row.tz << " " << row.at;
        EXPECT_EQ(calendar.addingDays(utc(row.at), 1), utc(row.dayLater))
            << row.tz << " " << row.at;
        EXPECT_EQ(calendar.addingDays(utc(row.dayLater), -1), utc(row.at)) << row.tz;
        EXPECT_TRUE(calendar.isSameDay(utc(row.dayStart), utc(row.lastMoment))) << row.tz;
        EXPECT_FALSE(calendar.isSameDay(utc(row.lastMoment), utc(row.lastMoment).addingSeconds(1)))
            << row.tz;
    }
}

TEST(LocalCalendar, SubMillisecondsSurviveAddingDays) {
    const LocalCalendar calendar("UTC");
    const auto at = Timestamp::fromMicroseconds(1'741'581'000'123'456);
    EXPECT_EQ(calendar.addingDays(at, -1), Timestamp::fromMicroseconds(1'741'494'600'123'456));
}

// Without TZ the calendar is the system's zone, as the zone finder reads it; copies on several
// threads look it up once between them.
TEST(LocalCalendar, WithoutTZTheSystemsZone) {
    const auto calendar = LocalCalendar::of(QuarryEnvironment());
    std::vector<std::string> seen(4);
    std::vector<std::thread> threads;
    for (auto& zone : seen)
        threads.emplace_back([&zone, copy = calendar] { zone = copy.zoneIdentifier(); });
    for (auto& thread : threads) thread.join();
    for (const auto& zone : seen) EXPECT_EQ(zone, currentTimeZoneIdentifier());
}

// Each calendar holds its own zone, so threads in different zones answer at once.
TEST(LocalCalendar, CalendarsOfDifferentZonesAnswerTogetherOnThreads) {
    const Timestamp at = utc("2026-03-29T12:00:00Z");
    const std::pair<const char*, const char*> zones[] = {
        {"UTC", "2026-03-29T00:00:00Z"},
        {"Europe/Berlin", "2026-03-28T23:00:00Z"},
        {"America/New_York", "2026-03-29T04:00:00Z"},
        {"Asia/Tokyo", "2026-03-28T15:00:00Z"},
    };
    std::vector<std::thread> threads;
    std::vector<int> wrong(std::size(zones), 0);
    for (std::size_t i = 0; i < std::size(zones); ++i)
        threads.emplace_back([&, i] {
            const LocalCalendar calendar(zones[i].first);
            for (int round = 0; round < 200; ++round)
                if (calendar.startOfDay(at) != utc(zones[i].second)) ++wrong[i];
        });
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < std::size(zones); ++i) EXPECT_EQ(wrong[i], 0) << zones[i].first;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
