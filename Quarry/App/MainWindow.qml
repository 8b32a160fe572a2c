import QtQuick
import QtQuick.Controls
import QtQuick.Window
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
    // Small enough for a laptop at 1.5 times scale (1280 by 720 logical pixels, less panels);
    // the first size is the usual one where the screen has room for it.
    minimumWidth: 800
    minimumHeight: 560
    width: Math.max(minimumWidth, Math.min(1100, Screen.desktopAvailableWidth - 40))
    height: Math.max(minimumHeight, Math.min(720, Screen.desktopAvailableHeight - 60))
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
            id: quarryMenu
            objectName: "menu.quarry"
            title: "Quarry"
            MenuItem {
                objectName: "menu.shortcuts"
                text: "Keyboard Shortcuts"
                onTriggered: shortcutsSheet.open()
            }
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

    // The desktop's usual keys; the screens add their own (Ctrl+K, Ctrl+N, Ctrl+F, Ctrl+,).
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
    Shortcut {
        sequence: "Ctrl+W"
        onActivated: window.close()
    }
    Shortcut {
        sequences: ["F1", "Ctrl+?", "Ctrl+Shift+/"]
        onActivated: shortcutsSheet.opened ? shortcutsSheet.close() : shortcutsSheet.open()
    }
    Shortcut {
        sequence: "F10"
        onActivated: {
            const item = window.menuBar.itemAt(0);
            quarryMenu.popup(item, 0, item ? item.height : 0);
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

    ShortcutsSheet {
        id: shortcutsSheet
    }
}
