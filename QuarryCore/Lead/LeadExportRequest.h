#pragma once

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/LeadExportFormat.h"
#include "QuarryCore/Lead/LeadInboxFilter.h"

namespace quarry {

// Export one page of the lead inbox, chosen by the same filter.
struct LeadExportRequest {
    LeadInboxFilter filter;
    LeadExportFormat format;

    bool operator==(const LeadExportRequest&) const = default;
};
QY_RECORD(LeadExportRequest, filter, format)

} // namespace quarry
