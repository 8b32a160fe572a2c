#pragma once

#include <QtCore/QObject>

namespace quarry {

// The app's in-process notices: one object that any screen posts to and the shell listens on.
class AppEvents : public QObject {
    Q_OBJECT

public:
    static constexpr const char* openSettingsName = "quarryOpenSettings";

    // The composition root makes one for the window: the app's menu and tray actions reach
    // every screen through it.
    using QObject::QObject;

    // Posts "quarryOpenSettings": whoever shows the settings panel opens it.
    Q_INVOKABLE void postOpenSettings() { Q_EMIT quarryOpenSettings(); }
    // The menu's "Check for Updates…".
    Q_INVOKABLE void postCheckForUpdates() { Q_EMIT checkForUpdates(); }

Q_SIGNALS:
    void quarryOpenSettings();
    void checkForUpdates();
};

} // namespace quarry
