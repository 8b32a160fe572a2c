#pragma once

#include <string>
#include <string_view>

namespace quarry {

class QuarryEnvironment;

// The identifier of the time zone the system names now ("Europe/Berlin"), TZ first, else the
// system's; "UTC" when none can be found. Read at every call.
std::string currentTimeZoneIdentifier();
// The zone a TZ value names: a leading ':' dropped, an empty name UTC, as the C library reads it.
std::string zoneNamedByTZ(std::string_view value);
// The zone the environment's TZ names, else the system's as above.
std::string currentTimeZoneIdentifier(const QuarryEnvironment& environment);

} // namespace quarry
