#pragma once

#include <QtQml/qqmlregistration.h>

#include "Quarry/Setup/SetupGateModel.h"

// The set-up gate's model as a QML type, so that its views read its enumerations; the app's
// composition root makes it, never QML.
namespace quarry {

struct SetupGateModelQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::SetupGateModel)
    QML_NAMED_ELEMENT(SetupGateModel)
    QML_UNCREATABLE("Made by the app's composition root.")
};

} // namespace quarry
