#include "Quarry/App/AppLaunchWork.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"

#include <cstdlib>

namespace quarry {

bool AppLaunchWork::isRunningUnderTests() {
    const auto environment = QuarryEnvironment::live();
    return environment.has("XCTestConfigurationFilePath") || environment.has("XCTestBundlePath");
}

bool AppLaunchWork::run(const Steps& steps) {
    if (isRunningUnderTests()) return false;
    for (const auto* step :
         {&steps.repairBackgroundHunt, &steps.installLauncher, &steps.startUpdater})
        if (*step) (*step)();
    return true;
}

} // namespace quarry
