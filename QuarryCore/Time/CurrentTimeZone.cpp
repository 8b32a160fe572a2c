#include "QuarryCore/Time/CurrentTimeZone.h"

#include <memory>

#include <unicode/timezone.h>

namespace quarry {

std::string currentTimeZoneIdentifier() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    if (!zone) return "UTC";
    icu::UnicodeString id;
    zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    // ICU names a zone it cannot place "Etc/Unknown".
    if (out.empty() || out == "Etc/Unknown") return "UTC";
    return out;
}

} // namespace quarry
