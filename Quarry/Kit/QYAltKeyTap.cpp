#include "Quarry/Kit/QYAltKeyTap.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>

namespace quarry {

QYAltKeyTap::QYAltKeyTap(QObject* parent) : QObject(parent) {
    // The application's filter sees the shortcut check that runs before a key reaches any
    // window, so an Alt+key that a shortcut takes still counts as a chord.
    QCoreApplication::instance()->installEventFilter(this);
}

QYAltKeyTap::~QYAltKeyTap() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool QYAltKeyTap::eventFilter(QObject* watched, QEvent* event) {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        key = keyEvent->key();
        modifiers = keyEvent->modifiers();
        autoRepeat = keyEvent->isAutoRepeat();
        break;
    }
    default:
        break;
    }
    const bool wasArmed = tap_.armed();
    const bool tapped = tap_.feed(event->type(), key, modifiers, autoRepeat);
    if (!wasArmed && tap_.armed()) Q_EMIT pressed();
    // After the release has been delivered: what opens then takes the keyboard cleanly.
    if (tapped) QMetaObject::invokeMethod(this, &QYAltKeyTap::tapped, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

} // namespace quarry
