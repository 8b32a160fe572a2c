#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include "Quarry/App/AppTab.h"

namespace quarry {

class AppEvents;

// What the navigation shell shows besides the screens it is handed: the selected tab, and which
// of its two overlays (the settings panel, the monitor launcher) is open. Both may be open at
// once; the settings panel then lies above.
class AppShellModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(Tab tab READ shownTab NOTIFY tabChanged)
    // The selected tab's raw value ("monitors", "leadInbox", ...).
    Q_PROPERTY(QString tabName READ tabName NOTIFY tabChanged)
    Q_PROPERTY(bool showSettings READ showSettings NOTIFY showSettingsChanged)
    Q_PROPERTY(bool showMonitorLauncher READ showMonitorLauncher NOTIFY showMonitorLauncherChanged)
    // The selected tab's title.
    Q_PROPERTY(QString tabTitle READ tabTitle NOTIFY tabChanged)
    // The rail's items in order: {tab, name, tooltip, symbol}, `name` the tab's raw value.
    Q_PROPERTY(QVariantList railItems READ railItems CONSTANT)
    // Says that the launcher made a monitor and started it while another tab showed; empty
    // when there is nothing to say.
    Q_PROPERTY(QString madeNotice READ madeNotice NOTIFY madeNoticeChanged)
    // The chrome's fixed texts: {watchBar, watchBarHelp, shortcut, brandHelp, settingsHelp,
    // showMade, dismissMade}.
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    // The tabs as the views compare them, in `AppTab`'s order.
    enum class Tab { TabMonitors, TabLeadInbox, TabUsage, TabVoice, TabAgents };
    Q_ENUM(Tab)

    // Listens to "quarryOpenSettings" from the moment it is made.
    explicit AppShellModel(bool autoOpenSettings = false, QObject* parent = nullptr);
    // The app's "open settings" notice opens the panel.
    void follow(AppEvents& events);

    AppTab tab() const { return tab_; }
    Tab shownTab() const { return static_cast<Tab>(tab_); }
    QString tabName() const;
    bool showSettings() const { return showSettings_; }
    bool showMonitorLauncher() const { return showMonitorLauncher_; }
    QString tabTitle() const;
    static QVariantList railItems();
    static QVariantMap texts();

    Q_INVOKABLE void showTab(quarry::AppShellModel::Tab tab) {
        selectTab(static_cast<AppTab>(tab));
    }
    void selectTab(AppTab tab);
    Q_INVOKABLE void openSettings() { setShowSettings(true); }
    Q_INVOKABLE void closeSettings() { setShowSettings(false); }
    Q_INVOKABLE void openMonitorLauncher() { setShowMonitorLauncher(true); }
    Q_INVOKABLE void closeMonitorLauncher() { setShowMonitorLauncher(false); }
    // Command-K.
    Q_INVOKABLE void toggleMonitorLauncher() { setShowMonitorLauncher(!showMonitorLauncher_); }
    // The settings panel's and the launcher's hand-off: that overlay closes, the agents tab shows.
    Q_INVOKABLE void settingsOpenAgents();
    Q_INVOKABLE void launcherOpenAgents();
    // The launcher made the monitor `name` and started its run. From the launcher on screen the
    // Monitors tab shows it, with the launcher closed; from a launcher already closed the notice
    // says so, unless the Monitors tab shows it anyway.
    void launcherMadeMonitor(const QString& name, bool shown);
    QString madeNotice() const { return madeNotice_; }
    // The notice's link: the Monitors tab, where the new monitor is selected.
    Q_INVOKABLE void showMadeMonitor();
    Q_INVOKABLE void dismissMadeNotice();
    // The shell came on screen.
    Q_INVOKABLE void appeared();

Q_SIGNALS:
    void tabChanged();
    void showSettingsChanged();
    void showMonitorLauncherChanged();
    void madeNoticeChanged();

private:
    void setShowSettings(bool show);
    void setShowMonitorLauncher(bool show);
    void setMadeNotice(QString notice);

    AppTab tab_ = AppTab::monitors;
    bool autoOpenSettings_;
    bool showSettings_ = false;
    bool showMonitorLauncher_ = false;
    QString madeNotice_;
};

} // namespace quarry
