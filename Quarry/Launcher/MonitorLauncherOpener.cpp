#include "Quarry/Launcher/MonitorLauncherOpener.h"

#include "Quarry/Monitors/MonitorsViewModel.h"

namespace quarry {

MonitorLauncherOpener::MonitorLauncherOpener(MonitorsViewModel* monitors,
                                             std::optional<LauncherFixture> fixture,
                                             QObject* parent)
    : QObject(parent), monitors_(monitors), fixture_(fixture) {}

QObject* MonitorLauncherOpener::open() {
    return new MonitorLauncherModel(monitors_, fixture_, {}, this);
}

} // namespace quarry
