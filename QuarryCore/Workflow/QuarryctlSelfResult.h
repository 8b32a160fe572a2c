#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Agent/AgentMonitorSummaryRow.h"
#include "QuarryCore/Agent/SuggestedAction.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/MonitorRunSummary.h"

namespace quarry {

// The recovery snapshot (the `context` tool's self): every monitor, the last runs, health flags.
struct QuarryctlSelfResult {
    std::optional<std::string> mode;
    std::vector<AgentMonitorSummaryRow> monitorSummaries;
    std::int64_t unseenAll;
    // At most five.
    std::vector<MonitorRunSummary> recentRunReceipts;
    bool storageHealthy;
    bool identityConfigured;
    bool voiceConfigured;
    std::vector<SuggestedAction> recoveryActions;
    std::string grantsPolicy;
    bool operator==(const QuarryctlSelfResult&) const = default;
};
QY_RECORD(QuarryctlSelfResult, mode, monitorSummaries, unseenAll, recentRunReceipts, storageHealthy,
          identityConfigured, voiceConfigured, recoveryActions, grantsPolicy)

} // namespace quarry
