import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Quarry

// The window once the start-up gates have passed: the top bar, the rail, the selected tab's
// screen, and the launcher and settings overlays above them.
Item {
    id: root
    objectName: "appShell"
    required property var shell
    required property var screens

    Component.onCompleted: shell.appeared()

    Rectangle {
        anchors.fill: parent
        color: QYTheme.canvas
    }

    Column {
        anchors.fill: parent
        TopWatchBar {
            width: parent.width
            texts: root.shell.texts
            onOpenWatchBar: root.shell.openMonitorLauncher()
        }
        Rectangle { width: parent.width; height: 1; color: QYTheme.border }
        Row {
            width: parent.width
            height: parent.height - 49
            NavRail {
                height: parent.height
                tab: root.shell.tab
                items: root.shell.railItems
                texts: root.shell.texts
                onSelect: tab => root.shell.selectTab(tab)
                onOpenSettings: root.shell.openSettings()
                onOpenAgents: root.shell.selectTab("agents")
            }
            Rectangle { width: 1; height: parent.height; color: QYTheme.border }
            Loader {
                width: parent.width - 57
                height: parent.height
                sourceComponent: root.shell.tab === "monitors" ? monitorsTab : placeholderTab
            }
        }
    }

    Component {
        id: monitorsTab
        MonitorsView {
            sidebar: root.screens.sidebar
        }
    }
    Component {
        id: placeholderTab
        TabPlaceholder {
            tab: root.shell.tab
            title: root.shell.tabTitle
        }
    }

    // Command-K toggles the launcher whenever the shell shows; nothing of it is visible.
    Shortcut {
        sequence: "Ctrl+K"
        context: Qt.WindowShortcut
        onActivated: root.shell.toggleMonitorLauncher()
    }

    Overlay {
        objectName: "launcherOverlay"
        anchors.fill: parent
        shown: root.shell.showMonitorLauncher
        fromScale: 0.97
        onDismissed: root.shell.closeMonitorLauncher()
        Item {
            width: parent.width
            height: parent.height
            LauncherPlaceholder {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 70
                onClose: root.shell.closeMonitorLauncher()
                onOpenAgents: root.shell.launcherOpenAgents()
            }
        }
    }

    Overlay {
        objectName: "settingsOverlay"
        anchors.fill: parent
        shown: root.shell.showSettings
        fromScale: 0.96
        onDismissed: root.shell.closeSettings()
        SettingsPlaceholder {
            anchors.centerIn: parent
            onClose: root.shell.closeSettings()
            onOpenAgents: root.shell.settingsOpenAgents()
        }
    }
}
