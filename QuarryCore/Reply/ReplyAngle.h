#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// The approach of a draft; the system passes it on and shows it, nothing more.
QY_ENUM(ReplyAngle, (helpful, "helpful"), (experience, "experience"), (softMention, "soft_mention"),
        (question, "question"), (expand, "expand"))

} // namespace quarry
