/*
 * Holds a finished export as one in-memory string, next to its format, its content type and a
 * count of leads.
 */
#pragma once

#include <cstdint>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/LeadExportFormat.h"

namespace quarry {

struct LeadExportResult {
    LeadExportFormat format;
    std::int64_t leadCount;
    std::string contentType;
    std::string content;

    bool operator==(const LeadExportResult&) const = default;
};
QY_RECORD(LeadExportResult, format, leadCount, contentType, content)

} // namespace quarry
