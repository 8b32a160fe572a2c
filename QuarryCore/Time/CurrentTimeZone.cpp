#include "QuarryCore/Time/CurrentTimeZone.h"

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Text/UnicodeOnDemand.h"

namespace quarry {

std::string currentTimeZoneIdentifier() {
    const auto id = unicode::hostTimeZone();
    if (!id) return "UTC";
    const std::string out = unicode::utf8(*id);
    // ICU names a zone it cannot place "Etc/Unknown".
    if (out.empty() || out == "Etc/Unknown") return "UTC";
    return out;
}

std::string currentTimeZoneIdentifier(const QuarryEnvironment& environment) {
    auto zone = environment.timeZone();
    if (!zone) return currentTimeZoneIdentifier();
    if (!zone->empty() && zone->front() == ':') zone->erase(0, 1);
    return zone->empty() ? std::string("UTC") : *zone;
}

} // namespace quarry
