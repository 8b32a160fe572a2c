#pragma once

#include <filesystem>
#include <optional>

#include <boost/json/object.hpp>

#include "QuarryCore/Status/AppVersionInfo.h"

namespace quarry {

// What the running app knows of its own installation: its information entries
// ("CFBundleShortVersionString", "CFBundleVersion"), its executable and the quarryctl that is
// installed beside it.
class AppBundle {
public:
    virtual ~AppBundle() = default;

    virtual boost::json::object info() const = 0;
    // None when the platform cannot tell.
    virtual std::optional<std::filesystem::path> executablePath() const = 0;
    virtual std::optional<std::filesystem::path> bundledQuarryctl() const = 0;

    // This build: the project's version and build identifier, the running executable, and
    // quarryctl from the install layout (bin/ beside the app) or the build tree.
    static const AppBundle& main();
};

// The app's version record: the short version when it is a string, else "0"; the build when
// it is a string, else none; source "bundle".
AppVersionInfo macAppVersionInfo(const AppBundle& bundle);

} // namespace quarry
