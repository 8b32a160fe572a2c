#include "Quarry/App/AppLaunchWork.h"

#include <cstdlib>

namespace quarry {

bool AppLaunchWork::isRunningUnderTests() {
    return std::getenv("XCTestConfigurationFilePath") || std::getenv("XCTestBundlePath");
}

bool AppLaunchWork::run(const Steps& steps) {
    if (isRunningUnderTests()) return false;
    for (const auto* step :
         {&steps.repairBackgroundHunt, &steps.installLauncher, &steps.startUpdater})
        if (*step) (*step)();
    return true;
}

} // namespace quarry
