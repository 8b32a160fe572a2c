#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Contracts/AgentNextAction.h"
#include "QuarryCore/Contracts/CapabilityMap.h"
#include "QuarryCore/Doctor/DoctorCheck.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Judge/JudgeBackendStatus.h"

namespace quarry {

QY_ENUM(DoctorOverallStatus, (blocked, "blocked"), (degraded, "degraded"), (ready, "ready"))

// The doctor's health report: every check in fixed order and one overall verdict. A snapshot:
// readers run the doctor again after `staleAfter`.
struct DoctorResult {
    // Always 1.
    std::int64_t schemaVersion;
    DoctorOverallStatus status;
    Timestamp observedAt;
    // `observedAt` plus 300 seconds.
    Timestamp staleAfter;
    bool canRunMonitorSearch;
    CapabilityMap capabilities;
    std::vector<DoctorCheck> checks;
    // The human action of every check that has one, in check order, repeats kept.
    std::vector<std::string> humanActions;
    // Ids of the automatic fixes applied before the checks ran.
    std::vector<std::string> appliedFixes;
    // Reserved; always empty.
    std::vector<std::string> models;
    std::optional<AgentNextAction> nextAction;
    // The relevance judge a monitor run uses now.
    std::optional<JudgeBackendStatus> judgeBackend;
    bool operator==(const DoctorResult&) const = default;
};
QY_RECORD(DoctorResult, schemaVersion, status, observedAt, staleAfter, canRunMonitorSearch,
          capabilities, checks, humanActions, appliedFixes, models, nextAction, judgeBackend)

} // namespace quarry
