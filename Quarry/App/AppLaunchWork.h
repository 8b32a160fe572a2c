#pragma once

#include <functional>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// What the windowed app does once after it has started: repair the background-hunt agent when
// it points at another executable, install the quarryctl launcher, start the updater. Each step
// reports to itself; one failing does not stop the next. Nothing runs under a test harness.
struct AppLaunchWork {
    struct Steps {
        std::function<void()> repairBackgroundHunt;
        std::function<void()> installLauncher;
        std::function<void()> startUpdater;
    };

    // XCTestConfigurationFilePath or XCTestBundlePath is present (any value).
    static bool isRunningUnderTests(const QuarryEnvironment& environment);
    // Runs the steps in order unless the environment is a test harness's; true when they ran.
    static bool run(const Steps& steps, const QuarryEnvironment& environment);
};

} // namespace quarry
