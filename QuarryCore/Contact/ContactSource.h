#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// How a contact came to be recorded: a committed draft, or a reply marked by hand.
QY_ENUM(ContactSource, (copyReply, "copyReply"), (manual, "manual"))

} // namespace quarry
