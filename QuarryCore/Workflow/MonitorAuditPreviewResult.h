#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorValidationFinding.h"

namespace quarry {

// The audit of one monitor: what it would watch for and its validation findings.
struct MonitorAuditPreviewResult {
    std::string monitorId;
    bool found;
    std::vector<MonitorValidationFinding> findings;
    // Absent when the monitor was not found.
    std::optional<std::string> conceptualCatchSummary;
    std::string sourceVersionAtAudit;
    // The same outcome gives the same fingerprint.
    std::string fingerprint;
    bool operator==(const MonitorAuditPreviewResult&) const = default;
};
QY_RECORD(MonitorAuditPreviewResult, monitorId, found, findings, conceptualCatchSummary,
          sourceVersionAtAudit, fingerprint)

} // namespace quarry
