/*
 * Holds the shell's state and reports changes to the views by signal. The private setters and
 * selectTab return early when their value is unchanged, so a signal means a real change. The
 * larger actions, such as the hand-offs to the agents tab or the launcher's report of a new
 * monitor, are built from these, which keeps the signalling and the clearing of the notice in one
 * place.
 */
#include "Quarry/App/AppShellModel.h"

#include "Quarry/App/AppEvents.h"

namespace quarry {

namespace {

QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

// The views' tabs are `AppTab`'s, number for number.
static_assert(static_cast<int>(AppShellModel::Tab::TabMonitors) ==
              static_cast<int>(AppTab::monitors));
static_assert(static_cast<int>(AppShellModel::Tab::TabLeadInbox) ==
              static_cast<int>(AppTab::leadInbox));
static_assert(static_cast<int>(AppShellModel::Tab::TabUsage) == static_cast<int>(AppTab::usage));
static_assert(static_cast<int>(AppShellModel::Tab::TabVoice) == static_cast<int>(AppTab::voice));
static_assert(static_cast<int>(AppShellModel::Tab::TabAgents) == static_cast<int>(AppTab::agents));

} // namespace

AppShellModel::AppShellModel(bool autoOpenSettings, QObject* parent)
    : QObject(parent), autoOpenSettings_(autoOpenSettings) {}

void AppShellModel::follow(AppEvents& events) {
    connect(&events, &AppEvents::quarryOpenSettings, this, &AppShellModel::openSettings);
}

QString AppShellModel::tabName() const {
    return text(AppTabs::rawValue(tab_));
}

QString AppShellModel::tabTitle() const {
    return text(AppTabs::tooltip(tab_));
}

QVariantMap AppShellModel::texts() {
    // Three full stops, not an ellipsis: the bar reads as a prompt.
    return {{"watchBar", QStringLiteral("Watch X for...")},
            {"watchBarHelp", QStringLiteral("Watch Bar")},
            {"shortcut", QStringLiteral("Ctrl K")},
            {"brandHelp", QStringLiteral("Hand off to your AI")},
            {"settingsHelp", QStringLiteral("Settings")},
            {"showMade", QStringLiteral("Show it")},
            {"dismissMade", QStringLiteral("Dismiss")}};
}

QVariantList AppShellModel::railItems() {
    QVariantList items;
    for (const auto tab : AppTabs::allCases) {
        // Four of the five cases are listed. `tab` carries the enum's number, 1 for the lead
        // inbox, which showTab casts back.
        if (tab == AppTab::agents) continue;
        items.append(QVariantMap{{"tab", static_cast<int>(tab)},
                                 {"name", text(AppTabs::rawValue(tab))},
                                 {"tooltip", text(AppTabs::tooltip(tab))},
                                 {"symbol", text(AppTabs::symbol(tab))}});
    }
    return items;
}

void AppShellModel::selectTab(AppTab tab) {
    // The Monitors tab shows the monitor the notice is about.
    if (tab == AppTab::monitors) setMadeNotice({});
    if (tab == tab_) return;
    // Stored before the signal, because views read tab, tabName and tabTitle back when it arrives.
    tab_ = tab;
    Q_EMIT tabChanged();
}

void AppShellModel::settingsOpenAgents() {
    setShowSettings(false);
    selectTab(AppTab::agents);
}

void AppShellModel::launcherOpenAgents() {
    setShowMonitorLauncher(false);
    selectTab(AppTab::agents);
}

void AppShellModel::launcherMadeMonitor(const QString& name, bool shown) {
    if (shown) {
        setShowMonitorLauncher(false);
        selectTab(AppTab::monitors);
        return;
    }
    // As selectTab clears the notice on the way to Monitors, this return keeps it empty while that
    // tab is selected.
    if (tab_ == AppTab::monitors) return;
    // Replaces an earlier notice: for a monitor named Jobs it reads Made “Jobs” and started its
    // run in Monitors.
    setMadeNotice(QStringLiteral("Made \u201C") + name +
                  QStringLiteral("\u201D and started its run in Monitors."));
}

void AppShellModel::showMadeMonitor() {
    setMadeNotice({});
    selectTab(AppTab::monitors);
}

void AppShellModel::dismissMadeNotice() {
    setMadeNotice({});
}

void AppShellModel::setMadeNotice(QString notice) {
    // A second monitor of the same name gives the same text, so a notice still showing stays and
    // nothing is signalled.
    if (notice == madeNotice_) return;
    madeNotice_ = std::move(notice);
    Q_EMIT madeNoticeChanged();
}

void AppShellModel::appeared() {
    // Applies at every call, so a panel closed in between opens again.
    if (autoOpenSettings_) setShowSettings(true);
}

void AppShellModel::setShowSettings(bool show) {
    if (show == showSettings_) return;
    showSettings_ = show;
    Q_EMIT showSettingsChanged();
}

void AppShellModel::setShowMonitorLauncher(bool show) {
    if (show == showMonitorLauncher_) return;
    showMonitorLauncher_ = show;
    Q_EMIT showMonitorLauncherChanged();
}

} // namespace quarry
