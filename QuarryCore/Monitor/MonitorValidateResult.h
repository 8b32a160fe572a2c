#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorValidationFinding.h"

namespace quarry {

// The outcome of one monitor validation. Only blocking findings make it invalid.
struct MonitorValidateResult {
    bool valid;
    std::int64_t blockingIssuesCount;
    // In rule order; each rule fires at most once.
    std::vector<MonitorValidationFinding> findings;
    // "contract:" and the contract version.
    std::string sourceVersionId;

    bool operator==(const MonitorValidateResult&) const = default;
};
QY_RECORD(MonitorValidateResult, valid, blockingIssuesCount, findings, sourceVersionId)

} // namespace quarry
