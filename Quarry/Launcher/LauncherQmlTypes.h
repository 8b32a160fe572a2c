#pragma once

#include <QtQml/qqmlregistration.h>

#include "Quarry/Launcher/MonitorLauncherModel.h"

// The launcher's model as a QML type, so that its view reads its phases; the app makes it, never
// QML.
namespace quarry {

struct MonitorLauncherModelQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::MonitorLauncherModel)
    QML_NAMED_ELEMENT(MonitorLauncherModel)
    QML_UNCREATABLE("Made by the app's composition root.")
};

} // namespace quarry
