#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// A post whose replay fit differs from its audit label.
struct JudgeReplayDisagreement {
    std::string postId;
    std::string handle;
    // The first 120 characters of the text.
    std::string textPreview;
    std::string grokJudgment;
    std::optional<std::string> grokReason;
    // Absent when the post's batch gave no fit.
    std::optional<std::string> candidateFit;

    bool operator==(const JudgeReplayDisagreement&) const = default;
};
QY_RECORD(JudgeReplayDisagreement, postId, handle, textPreview, grokJudgment, grokReason,
          candidateFit)

} // namespace quarry
