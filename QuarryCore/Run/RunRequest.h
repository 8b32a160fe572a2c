#pragma once

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/RefreshDepth.h"
#include "QuarryCore/Run/RunParams.h"
#include "QuarryCore/Run/SurfaceKey.h"

namespace quarry {

// One request to refresh one surface. The fields are independent: nothing checks that search
// parameters go with a search key.
struct RunRequest {
    SurfaceKey surface;
    RefreshDepth depth;
    RunParams params;

    bool operator==(const RunRequest&) const = default;
};
QY_RECORD(RunRequest, surface, depth, params)

} // namespace quarry
