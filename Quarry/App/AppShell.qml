import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Quarry

// The window once the start-up gates have passed: the top bar, the rail, the selected tab's
// screen, and the launcher and settings overlays above them.
Item {
    id: root
    objectName: "appShell"
    required property AppShellModel shell
    // The settings panel's, the agents tab's and the usage tab's models.
    required property var screens
    property TermsConsentModel terms

    Component.onCompleted: shell.appeared()

    // Where the focus lands that rests on no control: the tab's own choice, else its first
    // control; false when the tab has none.
    function land() {
        const tab = tabLoader.item;
        if (!tab) return false;
        if (tab instanceof MonitorsView && tab.land()) return true;
        const first = QYKit.firstTabStop(tab);
        if (first) first.forceActiveFocus(Qt.OtherFocusReason);
        return !!first;
    }

    Rectangle {
        anchors.fill: parent
        color: QYTheme.canvas
    }

    Column {
        anchors.fill: parent
        TopWatchBar {
            width: parent.width
            texts: root.shell.texts
            updateModel: root.screens.update ?? null
            onOpenWatchBar: root.shell.openMonitorLauncher()
        }
        Rectangle { width: parent.width; height: 1; color: QYTheme.border }
        Row {
            width: parent.width
            height: parent.height - QYTheme.blockM - 1
            NavRail {
                height: parent.height
                tab: root.shell.tab
                items: root.shell.railItems
                texts: root.shell.texts
                onSelect: tab => root.shell.showTab(tab)
                onOpenSettings: root.shell.openSettings()
                onOpenAgents: root.shell.showTab(AppShellModel.TabAgents)
            }
            Rectangle { width: 1; height: parent.height; color: QYTheme.border }
            Loader {
                id: tabLoader
                width: parent.width - QYTheme.blockXl - 1
                height: parent.height
                sourceComponent: root.shell.tab === AppShellModel.TabMonitors ? monitorsTab
                               : root.shell.tab === AppShellModel.TabAgents ? agentsTab
                               : root.shell.tab === AppShellModel.TabUsage ? usageTab
                               : root.shell.tab === AppShellModel.TabVoice ? voiceTab
                               : root.shell.tab === AppShellModel.TabLeadInbox ? inboxTab
                               : placeholderTab
            }
        }
    }

    Component {
        id: monitorsTab
        MonitorsView {
            sidebar: root.screens.sidebar
            screen: root.screens.monitorsScreen
            reply: root.screens.reply
            searchKeys: !root.screens.editors.shown && !root.shell.showSettings
                        && !root.shell.showMonitorLauncher
            onOpenEditor: monitorId => root.screens.monitors.editor.openEditor(monitorId)
        }
    }

    // The reply drawer lies over every tab while a post is open.
    Loader {
        anchors.fill: parent
        active: !!root.screens.reply
        sourceComponent: ReplyDrawerView { model: root.screens.reply }
    }

    // Command-K toggles the launcher whenever the shell shows; nothing of it is visible.
    Shortcut {
        sequence: "Ctrl+K"
        context: Qt.WindowShortcut
        onActivated: root.shell.toggleMonitorLauncher()
    }

    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.WindowShortcut
        onActivated: root.shell.openSettings()
    }
    Shortcut {
        sequence: "Ctrl+N"
        context: Qt.WindowShortcut
        onActivated: {
            root.shell.showTab(AppShellModel.TabMonitors);
            root.screens.monitors.editor.openEditor("");
        }
    }

    // What the launcher made and started while another tab showed, with the way to it.
    Rectangle {
        objectName: "shell.madeNotice"
        visible: root.shell.madeNotice !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: QYTheme.spacingL
        width: madeRow.implicitWidth + 2 * QYTheme.spacingM
        height: madeRow.implicitHeight + 2 * QYTheme.spacingS
        radius: QYTheme.controlRadius
        color: QYTheme.surfaceHover
        border.width: 1
        border.color: QYTheme.border
        Row {
            id: madeRow
            anchors.centerIn: parent
            spacing: QYTheme.spacingM
            Text {
                objectName: "shell.madeNotice.text"
                anchors.verticalCenter: parent.verticalCenter
                text: root.shell.madeNotice
                textFormat: Text.PlainText
                color: QYTheme.textPrimary
                font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Medium)
            }
            QYButton {
                objectName: "shell.madeNotice.show"
                anchors.verticalCenter: parent.verticalCenter
                title: root.shell.texts.showMade
                kind: QYButtonKind.Primary
                onClicked: root.shell.showMadeMonitor()
            }
            QYButton {
                objectName: "shell.madeNotice.dismiss"
                anchors.verticalCenter: parent.verticalCenter
                title: root.shell.texts.dismissMade
                kind: QYButtonKind.Ghost
                onClicked: root.shell.dismissMadeNotice()
            }
        }
    }

    // The monitor editor over the Monitors tab, and over the usage tab for a saved monitor.
    MonitorEditorLayer {
        anchors.fill: parent
        host: root.screens.editors
        allowed: root.shell.tab === AppShellModel.TabMonitors
                 || (root.shell.tab === AppShellModel.TabUsage && root.screens.editors.editingSaved)
    }

    Overlay {
        objectName: "launcherOverlay"
        anchors.fill: parent
        shown: root.shell.showMonitorLauncher
        fromScale: 0.97
        onDismissed: root.shell.closeMonitorLauncher()
        // Made afresh at every opening; its model outlives it only for drafts still in flight.
        Loader {
            width: parent.width
            height: parent.height
            active: root.shell.showMonitorLauncher
            sourceComponent: Item {
                readonly property var launcher: root.screens.launchers.open()
                Component.onDestruction: launcher.dispose()
                MonitorLauncherView {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: QYTheme.launcherTop
                    model: parent.launcher
                    onClose: root.shell.closeMonitorLauncher()
                    onOpenAgents: root.shell.launcherOpenAgents()
                }
            }
        }
    }

    Overlay {
        objectName: "settingsOverlay"
        anchors.fill: parent
        shown: root.shell.showSettings
        fromScale: 0.96
        onDismissed: root.shell.closeSettings()
        // Made afresh at every opening, so that the panel's own state starts empty.
        Loader {
            anchors.centerIn: parent
            active: root.shell.showSettings
            sourceComponent: SettingsView {
                // Grows with the window, inside a margin, up to a comfortable reading width.
                width: Math.max(QYTheme.settingsMinWidth,
                                Math.min(QYTheme.settingsMaxWidth, root.width - 2 * QYTheme.blockXxl))
                height: Math.max(QYTheme.settingsMinHeight,
                                 Math.min(QYTheme.settingsMaxHeight, root.height - QYTheme.blockXxl))
                model: root.screens.settings
                contact: root.screens.contact
                guide: root.screens.guide
                judge: root.screens.judge
                webhook: root.screens.webhook
                terms: root.terms
                onClose: root.shell.closeSettings()
                onOpenAgents: root.shell.settingsOpenAgents()
            }
        }
    }

    Component {
        id: agentsTab
        AgentsView { model: root.screens.agents }
    }
    Component {
        id: inboxTab
        LeadInboxView {
            model: root.screens.inbox
            reply: root.screens.reply
        }
    }
    Component {
        id: usageTab
        UsageView { model: root.screens.usage }
    }
    Component {
        id: voiceTab
        VoiceProfileView { model: root.screens.voice }
    }
    Component {
        id: placeholderTab
        TabPlaceholder {
            tab: root.shell.tabName
            title: root.shell.tabTitle
        }
    }
}
