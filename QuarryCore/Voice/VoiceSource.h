#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// How a voice profile's current content came about.
QY_ENUM(VoiceSource, (bootstrapped, "bootstrapped"), (edited, "edited"), (learned, "learned"))

} // namespace quarry
