#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/SurfaceKey.h"

namespace quarry {

// A system notification about finished refresh work; identified by `id`.
struct RunNotificationBanner {
    std::string id;
    std::vector<SurfaceKey> surfaces;
    std::string title;
    std::string body;
    std::int64_t itemCount;
    Timestamp completedAt;

    bool operator==(const RunNotificationBanner&) const = default;
};
QY_RECORD(RunNotificationBanner, id, surfaces, title, body, itemCount, completedAt)

} // namespace quarry
