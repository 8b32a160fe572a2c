#pragma once

#include <optional>

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include "Quarry/Launcher/MonitorLauncherModel.h"

namespace quarry {

class MonitorsViewModel;

// Makes the launcher's model each time the shell shows the launcher, so that every opening
// starts from construction. Lives on the main thread.
class MonitorLauncherOpener : public QObject {
    Q_OBJECT

public:
    MonitorLauncherOpener(MonitorsViewModel* monitors,
                          std::optional<LauncherFixture> fixture = std::nullopt,
                          QObject* parent = nullptr);

    // A new launcher model, kept by this opener (not by the view's script engine) until the
    // view disposes of it and its drafts have landed.
    Q_INVOKABLE QObject* open();

Q_SIGNALS:
    // A launcher made a monitor and started its run; `shown`: while its view was on screen.
    void monitorMade(const QString& name, bool shown);

private:
    QPointer<MonitorsViewModel> monitors_;
    std::optional<LauncherFixture> fixture_;
};

} // namespace quarry
