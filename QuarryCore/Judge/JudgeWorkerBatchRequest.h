#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Judge/JudgeWorkerPriority.h"

namespace quarry {

// One batch of posts to judge, as the judge service receives it.
struct JudgeWorkerBatchRequest {
    std::string installId;
    std::string monitorId;
    // Lower-case hex SHA-256 of the monitor's find text.
    std::string findFingerprint;
    std::string prompt;
    // The batch's post ids in the prompt's order.
    std::vector<std::string> postIds;
    JudgeWorkerPriority priority;
    // Absent: the client's own model.
    std::optional<std::string> model;

    bool operator==(const JudgeWorkerBatchRequest&) const = default;
};
QY_RECORD(JudgeWorkerBatchRequest, installId, monitorId, findFingerprint, prompt, postIds, priority,
          model)

} // namespace quarry
