#pragma once

#include <QtQml/qqmlregistration.h>

#include "Quarry/App/AppShellModel.h"
#include "Quarry/App/RootGates.h"

// The window's gates and the shell as QML types, so that the views read which screen and which
// tab they show; the app's composition root makes them, never QML.
namespace quarry {

struct RootGatesQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::RootGates)
    QML_NAMED_ELEMENT(RootGates)
    QML_UNCREATABLE("Made by the app's composition root.")
};

struct AppShellModelQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::AppShellModel)
    QML_NAMED_ELEMENT(AppShellModel)
    QML_UNCREATABLE("Made by the app's composition root.")
};

} // namespace quarry
