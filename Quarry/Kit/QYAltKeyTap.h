#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include "Quarry/Kit/AltKeyTap.h"

namespace quarry {

// `AltKeyTap { onTapped: ... }`: Alt pressed and let go alone anywhere in the app. It watches
// the application's events and consumes none, so Alt+key still reaches its shortcut.
class QYAltKeyTap : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AltKeyTap)

public:
    explicit QYAltKeyTap(QObject* parent = nullptr);
    ~QYAltKeyTap() override;

Q_SIGNALS:
    // Alt went down alone, before anything else has seen it: what it will act on is as it was.
    void pressed();
    void tapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AltKeyTap tap_;
};

} // namespace quarry
