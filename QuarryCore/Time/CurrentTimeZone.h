#pragma once

#include <string>

namespace quarry {

// The identifier of the time zone the environment names now ("Europe/Berlin"), TZ first, else
// the system's; "UTC" when none can be found. Read at every call.
std::string currentTimeZoneIdentifier();

} // namespace quarry
