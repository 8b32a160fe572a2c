/*
 * Pairs seven sort orders for a list of leads with their JSON texts.
 */
#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

QY_ENUM(LeadInboxSort, (newestPost, "newest_post"), (newestStarred, "newest_starred"),
        (oldestPost, "oldest_post"), (views, "views"), (replies, "replies"), (likes, "likes"),
        (reposts, "reposts"))

} // namespace quarry
