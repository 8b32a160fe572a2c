#pragma once

#include <QtQml/qqmlregistration.h>

#include "Quarry/Editor/MonitorEditorHost.h"

// The editors' host as a QML type, so that the editor layer takes it by type; the app's
// composition root makes it, never QML.
namespace quarry {

struct MonitorEditorHostQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::MonitorEditorHost)
    QML_NAMED_ELEMENT(MonitorEditorHost)
    QML_UNCREATABLE("Made by the app's composition root.")
};

} // namespace quarry
