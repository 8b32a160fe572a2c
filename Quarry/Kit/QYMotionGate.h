#pragma once

#include <QtQml/qqmlregistration.h>

#include "Quarry/Kit/MotionGate.h"

namespace quarry {

// The motion gate as QML makes it: `MotionGate { watch: root.tone; windowActive: ... }`.
class QYMotionGate : public MotionGate {
    Q_OBJECT
    QML_NAMED_ELEMENT(MotionGate)

public:
    explicit QYMotionGate(QObject* parent = nullptr) : MotionGate(parent) {}
};

} // namespace quarry
