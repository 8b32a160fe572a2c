#pragma once

#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/SurfaceKey.h"

namespace quarry {

// What the user has seen of a surface: when its cached run was last viewed, and which result.
struct ReadCursor {
    SurfaceKey surface;
    Timestamp lastViewedAt;
    // The result id of the cached run marked read; may be empty.
    std::string lastResultId;

    bool operator==(const ReadCursor&) const = default;
};
QY_RECORD(ReadCursor, surface, lastViewedAt, lastResultId)

} // namespace quarry
