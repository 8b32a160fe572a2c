#pragma once

#include <QtQml/qqmlregistration.h>

#include "Quarry/Kit/LiveTone.h"
#include "Quarry/Kit/QYButtonKind.h"

// The kit's enumerations as QML types: `kind: QYButtonKind.Primary`, `tone: QYTone.Live`.
namespace quarry {

namespace QYButtonKindQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(quarry::QYButtonKinds)
QML_NAMED_ELEMENT(QYButtonKind)
} // namespace QYButtonKindQmlType

namespace QYToneQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(quarry::QYTones)
QML_NAMED_ELEMENT(QYTone)
} // namespace QYToneQmlType

} // namespace quarry
