/*
 * Names the orders of the account list and their text forms.
 */
#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

QY_ENUM(LeadAccountSort, (lastSeen, "last_seen"), (lastStarred, "last_starred"),
        (lastReplied, "last_replied"), (handle, "handle"))

} // namespace quarry
