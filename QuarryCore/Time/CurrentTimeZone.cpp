#include "QuarryCore/Time/CurrentTimeZone.h"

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

} // namespace quarry
