/*
 * Pairs three choices of lead state with their JSON texts.
 */
#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

QY_ENUM(LeadInboxState, (active, "active"), (archived, "archived"), (all, "all"))

} // namespace quarry
