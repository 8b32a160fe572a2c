#pragma once

#include <string>

namespace quarry {

class QuarryEnvironment;

// The identifier of the time zone the system names now ("Europe/Berlin"), TZ first, else the
// system's; "UTC" when none can be found. Read at every call.
std::string currentTimeZoneIdentifier();
// The zone the environment's TZ names (a leading ':' dropped; an empty name is UTC), else the
// system's as above.
std::string currentTimeZoneIdentifier(const QuarryEnvironment& environment);

} // namespace quarry
