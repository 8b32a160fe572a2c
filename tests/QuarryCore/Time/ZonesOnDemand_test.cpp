#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Time/ZoneCalendar.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/support/HelperProcess.h"

namespace {
namespace QUARRY_UNIT {

bool zonesMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libquarry-zones") != std::string::npos) return true;
    return false;
}

constexpr std::int64_t day = 86400;
constexpr std::int64_t hour = 3600;

// Exit status: 1 when the zone database was loaded at start, 2 when a first zone query did not
// load it or answered wrongly, 0 otherwise.
QY_TEST_HELPER(zonesLoadOnFirstUse) {
    using quarry::Timestamp;
    using quarry::ZoneCalendar;
    if (zonesMapped()) return 1;
    // 2024-07-01 12:00 UTC is 14:00 in Berlin's summer time.
    const auto berlin =
        ZoneCalendar::named("Europe/Berlin", std::nullopt)
            .localTime(Timestamp::fromMicroseconds((19905 * day + 12 * hour) * 1000000));
    if (!berlin || berlin->day != 19905 || berlin->secondOfDay != 14 * hour) return 2;
    // 2024-03-10 02:30 does not occur in New York; it is read with the offset before the change.
    const auto skipped =
        ZoneCalendar::named("America/New_York", std::nullopt).instant({19792, 2 * hour + 1800});
    if (!skipped || skipped->microsecondsSince1970() != (19792 * day + 7 * hour + 1800) * 1000000)
        return 2;
    return zonesMapped() ? 0 : 2;
}

} // namespace QUARRY_UNIT
} // namespace

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// A program that places no time in a zone never loads the database; the first query loads it
// and answers by the zone's rules.
TEST(ZonesOnDemand, TheZoneDatabaseIsLoadedAtTheFirstQueryNotAtStart) {
    const auto result = Subprocess::run(helper("zonesLoadOnFirstUse"));
    ASSERT_TRUE(result.launched());
    EXPECT_EQ(result.exit.exitCode, 0) << result.standardError;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
