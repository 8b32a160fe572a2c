#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorValidationFinding.h"

namespace quarry {

// The gaps of the whole lead pipeline, judged from local data alone.
struct LeadPipelineAuditResult {
    std::vector<MonitorValidationFinding> findings;
    std::int64_t blockingIssuesCount;
    std::int64_t monitorCount;
    std::string sourceVersionAtAudit;
    std::string fingerprint;
    bool operator==(const LeadPipelineAuditResult&) const = default;
};
QY_RECORD(LeadPipelineAuditResult, findings, blockingIssuesCount, monitorCount,
          sourceVersionAtAudit, fingerprint)

} // namespace quarry
