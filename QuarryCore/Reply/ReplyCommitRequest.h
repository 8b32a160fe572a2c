#pragma once

#include <string>

#include "QuarryCore/Contact/OutreachMove.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The final text the user is about to post on X themselves.
struct ReplyCommitRequest {
    std::string postId;
    std::string finalText;
    OutreachMove move;

    bool operator==(const ReplyCommitRequest&) const = default;
};
QY_RECORD(ReplyCommitRequest, postId, finalText, move)

} // namespace quarry
