import QtQuick
import QtQuick.Controls
import Quarry

// The app's one window: its menu, and the root view that chooses the screen.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    required property var gates
    required property var shell
    required property var terms
    required property var events
    required property var screens
    required property var about

    title: "Quarry"
    minimumWidth: 1100
    minimumHeight: 720
    width: 1100
    height: 720
    visible: true
    color: QYTheme.canvas
    // The menu bar and its menus in the app's dark look.
    palette.window: QYTheme.background
    palette.windowText: QYTheme.textPrimary
    palette.base: QYTheme.surfaceRaised
    palette.text: QYTheme.textPrimary
    palette.button: QYTheme.background
    palette.buttonText: QYTheme.textPrimary
    palette.light: QYTheme.surfaceHover
    palette.mid: QYTheme.surfaceHover
    palette.dark: QYTheme.border
    palette.midlight: QYTheme.surfaceHover
    palette.highlight: QYTheme.accent
    palette.highlightedText: QYTheme.white
    // The controls' own tooltips, where a view still uses them, in the app's look too.
    palette.toolTipBase: QYTheme.surfaceRaised
    palette.toolTipText: QYTheme.textPrimary
    font: QYTheme.bodyFont

    menuBar: MenuBar {
        objectName: "menuBar"
        // Named like every control a person can press ("menuBar.menu.quarry").
        delegate: MenuBarItem {
            objectName: "menuBar." + (menu ? menu.objectName : "")
        }
        Menu {
            objectName: "menu.quarry"
            title: "Quarry"
            MenuItem {
                objectName: "menu.about"
                text: "About Quarry"
                onTriggered: window.about.open()
            }
            MenuItem {
                objectName: "menu.checkForUpdates"
                text: "Check for Updates…"
                onTriggered: window.events.postCheckForUpdates()
            }
            MenuSeparator {}
            MenuItem {
                objectName: "menu.quit"
                text: "Quit Quarry"
                onTriggered: Qt.quit()
            }
        }
    }

    RootView {
        anchors.fill: parent
        gates: window.gates
        shell: window.shell
        screens: window.screens
        terms: window.terms
    }

    AboutDialog {
        anchors.fill: parent
        model: window.about
    }
}
