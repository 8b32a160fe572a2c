#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Status/AppVersionInfo.h"

namespace quarry {

// A version recorded at a moment.
struct AppVersionStamp {
    std::string version;
    std::optional<std::string> build;
    Timestamp at;

    // Same version text and same build, a missing build on either side read as "-".
    bool matches(const AppVersionInfo& info) const {
        return version == info.version && build.value_or("-") == info.build.value_or("-");
    }

    bool operator==(const AppVersionStamp&) const = default;
};
QY_RECORD(AppVersionStamp, version, build, at)

} // namespace quarry
