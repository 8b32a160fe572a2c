#pragma once

#include <functional>
#include <string_view>

#include "QuarryCore/Grok/GrokAskRequest.h"
#include "QuarryCore/Grok/GrokAskResult.h"

namespace quarry {

// One Grok turn through the Grok CLI runtime: blocks until the turn is over, passes the
// runtime's process-wide limit on Grok calls, and never throws (a failure comes back with
// `success` false and, as a rule, an error). The drafting writers ask Grok only through this.
using GrokTurn = std::function<GrokAskResult(const GrokAskRequest&)>;

// One log line (category, message); the product's logger when none is given.
using DraftingLog = std::function<void(std::string_view category, std::string_view message)>;

// The product's logger.
DraftingLog defaultDraftingLog();

} // namespace quarry
