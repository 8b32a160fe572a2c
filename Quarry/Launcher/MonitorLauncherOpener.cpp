/*
 * Gives each opening its own launcher model and relays that model's `monitorMade`, so a listener
 * connects once, to the opener.
 */
#include "Quarry/Launcher/MonitorLauncherOpener.h"

#include "Quarry/Monitors/MonitorsViewModel.h"

namespace quarry {

MonitorLauncherOpener::MonitorLauncherOpener(MonitorsViewModel* monitors,
                                             std::optional<LauncherFixture> fixture,
                                             QObject* parent)
    : QObject(parent), monitors_(monitors), fixture_(fixture) {}

QObject* MonitorLauncherOpener::open() {
    // The parent matters: the QML engine takes ownership of a parentless QObject returned from an
    // invokable.
    auto* model = new MonitorLauncherModel(monitors_, fixture_, {}, this);
    connect(model, &MonitorLauncherModel::monitorMade, this, &MonitorLauncherOpener::monitorMade);
    return model;
}

} // namespace quarry
