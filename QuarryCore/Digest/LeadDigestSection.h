#pragma once

#include <string>
#include <vector>

#include "QuarryCore/Digest/LeadDigestLead.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorEmailDelivery.h"

namespace quarry {

// The digest lines of one monitor, newest first.
struct LeadDigestSection {
    std::string monitorId;
    std::string monitorName;
    // The monitor's effective delivery.
    MonitorEmailDelivery delivery;
    std::vector<LeadDigestLead> leads;

    bool operator==(const LeadDigestSection&) const = default;
};
QY_RECORD(LeadDigestSection, monitorId, monitorName, delivery, leads)

} // namespace quarry
