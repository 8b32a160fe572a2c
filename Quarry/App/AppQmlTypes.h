#pragma once

#include <QtQml/qqmlregistration.h>

#include "Quarry/App/RootGates.h"

// The window's gates as a QML type, so that the root view reads which screen they show; the
// app's composition root makes them, never QML.
namespace quarry {

struct RootGatesQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::RootGates)
    QML_NAMED_ELEMENT(RootGates)
    QML_UNCREATABLE("Made by the app's composition root.")
};

} // namespace quarry
