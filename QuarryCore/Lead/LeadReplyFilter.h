#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// Leads (or accounts) by whether the user has replied.
QY_ENUM(LeadReplyFilter, (all, "all"), (unreplied, "unreplied"), (replied, "replied"))

} // namespace quarry
