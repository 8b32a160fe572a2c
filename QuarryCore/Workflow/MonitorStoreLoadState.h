#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// How the last load of a store file went. A store in a failed state refuses every write, so
// that a file it could not read is never overwritten.
QY_ENUM(MonitorStoreLoadState, (loaded, "loaded"), (missingNewStore, "missingNewStore"),
        (decodeFailed, "decodeFailed"), (unsupportedSchema, "unsupportedSchema"))

constexpr bool isFailed(MonitorStoreLoadState state) {
    return state == MonitorStoreLoadState::decodeFailed ||
           state == MonitorStoreLoadState::unsupportedSchema;
}

constexpr bool allowsWrite(MonitorStoreLoadState state) { return !isFailed(state); }

} // namespace quarry
