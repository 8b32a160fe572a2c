#pragma once

#include <string>

#include "QuarryCore/Contact/OutreachMove.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Reply/ReplyAngle.h"

namespace quarry {

// The editable draft handed back to the caller.
struct ReplyDraft {
    std::string postId;
    OutreachMove move;
    OutreachMove recommendedMove;
    std::string moveReason;
    ReplyAngle angle;
    std::string text;

    bool operator==(const ReplyDraft&) const = default;
};
QY_RECORD(ReplyDraft, postId, move, recommendedMove, moveReason, angle, text)

} // namespace quarry
