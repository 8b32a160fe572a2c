#pragma once

#include <string>

#include "QuarryCore/Contact/OutreachMove.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Reply/ReplyAngle.h"

namespace quarry {

// The JSON object the model is asked to answer a draft with.
struct ReplyDraftGeneration {
    OutreachMove move;
    OutreachMove recommendedMove;
    std::string moveReason;
    ReplyAngle angle;
    std::string text;

    bool operator==(const ReplyDraftGeneration&) const = default;
};
QY_RECORD(ReplyDraftGeneration, move, recommendedMove, moveReason, angle, text)

} // namespace quarry
