#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Contact/OutreachMove.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Reply/ReplyAngle.h"

namespace quarry {

// Ask for a reply or quote to one caught post.
struct ReplyDraftRequest {
    std::string postId;
    std::optional<OutreachMove> move;
    std::optional<ReplyAngle> angle;
    std::optional<std::string> instruction;
    std::optional<std::string> priorDraft;
    std::string model;
    bool fresh;

    bool operator==(const ReplyDraftRequest&) const = default;
};
QY_RECORD(ReplyDraftRequest, postId, move, angle, instruction, priorDraft, model, fresh)

} // namespace quarry
