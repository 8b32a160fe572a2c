#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// The two kinds of outreach: a reply under a post, or a quote of it.
QY_ENUM(OutreachMove, (reply, "reply"), (quote, "quote"))

} // namespace quarry
