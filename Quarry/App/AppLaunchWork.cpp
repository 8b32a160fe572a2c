/*
 * Checks for a test harness first, then calls the start-up steps one by one.
 */
#include "Quarry/App/AppLaunchWork.h"

namespace quarry {

bool AppLaunchWork::isRunningUnderTests(const QuarryEnvironment& environment) {
    return environment.has("XCTestConfigurationFilePath") || environment.has("XCTestBundlePath");
}

bool AppLaunchWork::run(const Steps& steps, const QuarryEnvironment& environment) {
    if (isRunningUnderTests(environment)) return false;
    // Pointers, so that no function is copied; an empty one is skipped, since calling it would
    // throw.
    for (const auto* step :
         {&steps.repairBackgroundHunt, &steps.installLauncher, &steps.startUpdater})
        if (*step) (*step)();
    return true;
}

} // namespace quarry
