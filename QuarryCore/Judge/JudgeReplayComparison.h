#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One labelled post: the audit's label beside the replay's fit.
struct JudgeReplayComparison {
    std::string postId;
    std::string handle;
    std::string text;
    std::string auditJudgment;
    std::optional<std::string> auditReason;
    // "yes" or "no".
    std::string glmFit;
    // The fit equals the audit label reduced to yes ("strong") or no.
    bool agreesWithAuditBinary;

    bool operator==(const JudgeReplayComparison&) const = default;
};
QY_RECORD(JudgeReplayComparison, postId, handle, text, auditJudgment, auditReason, glmFit,
          agreesWithAuditBinary)

} // namespace quarry
