#include "QuarryCore/Time/CurrentTimeZone.h"

#include <mutex>
#include <utility>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Text/UnicodeOnDemand.h"

namespace quarry {

std::string currentTimeZoneIdentifier() {
    // The host's zone is read through tzset and the C library's zone names, one process state:
    // one reader at a time.
    static std::mutex reading;
    std::unique_lock lock(reading);
    const auto id = unicode::hostTimeZone();
    lock.unlock();
    if (!id) return "UTC";
    const std::string out = unicode::utf8(*id);
    // ICU names a zone it cannot place "Etc/Unknown".
    if (out.empty() || out == "Etc/Unknown") return "UTC";
    return out;
}

std::string zoneNamedByTZ(std::string_view value) {
    if (value.starts_with(':')) value.remove_prefix(1);
    return value.empty() ? std::string("UTC") : std::string(value);
}

std::string currentTimeZoneIdentifier(const QuarryEnvironment& environment) {
    auto zone = environment.timeZone();
    return zone ? zoneNamedByTZ(*zone) : currentTimeZoneIdentifier();
}

} // namespace quarry
