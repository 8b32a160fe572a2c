#pragma once

#include <QtQml/qqmlregistration.h>

#include "Quarry/Monitors/MonitorFeedListModel.h"
#include "Quarry/Monitors/MonitorsScreenModel.h"
#include "Quarry/Monitors/MonitorsViewModel.h"

// The Monitors screen's models as QML types, so that views name them and their enums; the app's
// composition root makes them, never QML.
namespace quarry {

struct MonitorsScreenModelQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::MonitorsScreenModel)
    QML_NAMED_ELEMENT(MonitorsScreenModel)
    QML_UNCREATABLE("Made by the app's composition root.")
};

struct MonitorsViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::MonitorsViewModel)
    QML_NAMED_ELEMENT(MonitorsViewModel)
    QML_UNCREATABLE("Made by the app's composition root.")
};

struct MonitorFeedListModelQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::MonitorFeedListModel)
    QML_NAMED_ELEMENT(MonitorFeedListModel)
    QML_UNCREATABLE("Made by the Monitors screen's model.")
};

struct MonitorRunControllerQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::MonitorRunController)
    QML_NAMED_ELEMENT(MonitorRunController)
    QML_UNCREATABLE("Made by the Monitors screen's model.")
};

struct MonitorEditorControllerQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::MonitorEditorController)
    QML_NAMED_ELEMENT(MonitorEditorController)
    QML_UNCREATABLE("Made by the Monitors screen's model.")
};

} // namespace quarry
