import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Quarry

// The app's one window: its menu, and the root view that chooses the screen.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    required property RootGates gates
    required property AppShellModel shell
    required property TermsConsentModel terms
    required property AppEvents events
    // The screens' models by name.
    required property var screens
    required property AboutModel about

    title: "Quarry"
    // Small enough for a laptop at 1.5 times scale (1280 by 720 logical pixels, less panels);
    // the first size is the usual one where the screen has room for it.
    minimumWidth: QYTheme.windowMinimumWidth
    minimumHeight: QYTheme.windowMinimumHeight
    width: Math.max(minimumWidth,
                    Math.min(QYTheme.windowWidth, Screen.desktopAvailableWidth - QYTheme.blockXs))
    height: Math.max(minimumHeight,
                     Math.min(QYTheme.windowHeight, Screen.desktopAvailableHeight - QYTheme.blockXxl))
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

    // A menu item with the key that does the same, at its right edge.
    component KeyedMenuItem: MenuItem {
        id: keyed
        property string keys
        // A reader's Press chooses the item as a click does (Qt 6.4 offers menu items none).
        Accessible.onPressAction: if (keyed.enabled) keyed.clicked()
        contentItem: Item {
            implicitWidth: label.implicitWidth + (keys.text ? keys.implicitWidth + QYTheme.sizeL : 0)
            implicitHeight: label.implicitHeight
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.leftMargin: keyed.checkable ? keyed.indicator.width + keyed.spacing : 0
                text: keyed.text
                font: keyed.font
                color: keyed.enabled ? QYTheme.textPrimary : QYTheme.textTertiary
            }
            Text {
                id: keys
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                text: keyed.keys
                font: keyed.font
                color: QYTheme.textTertiary
            }
        }
    }
    // The item that shows a tab, checked while that tab shows.
    component TabMenuItem: KeyedMenuItem {
        required property int tab
        // Not "name": the symbol check reads every `name: "…"` in the views as a glyph's.
        required property string tabName
        objectName: "menu.tab." + tabName
        enabled: window.gates.gatesPassed
        checkable: true
        checked: window.gates.gatesPassed && window.shell.tab === tab
        onTriggered: window.showTab(tab)
    }

    menuBar: MenuBar {
        objectName: "menuBar"
        // Named like every control a person can press ("menuBar.menu.quarry").
        delegate: MenuBarItem {
            objectName: "menuBar." + (menu ? menu.objectName : "")
            // The bar keeps a menu "open" that Escape closed while the pointer rested on its
            // title, and then spends the next click on that title closing it again: without
            // hover the bar forgets the closed menu and every click opens it.
            hoverEnabled: false
        }
        // One menu with the reach of File, View and Help: what the window's keys do, for a
        // person who looks for it rather than knowing the key (shown beside each item).
        Menu {
            id: quarryMenu
            objectName: "menu.quarry"
            title: "Quarry"
            width: Math.max(QYTheme.menuMinWidth, implicitWidth)
            // A reader says the menu's name as it opens, before its items. The name goes on the
            // popup's own item, the one a reader is shown: Qt 6.4 attaches Accessible to items
            // only, and the Menu is none.
            Binding {
                target: quarryMenu.contentItem.parent
                property: "Accessible.name"
                value: quarryMenu.title
            }
            KeyedMenuItem {
                objectName: "menu.newMonitor"
                text: qsTr("New Monitor…")
                keys: "Ctrl+N"
                enabled: window.gates.gatesPassed
                onTriggered: window.newMonitor()
            }
            KeyedMenuItem {
                objectName: "menu.launcher"
                text: qsTr("Watch Something…")
                keys: "Ctrl+K"
                enabled: window.gates.gatesPassed
                onTriggered: window.shell.openMonitorLauncher()
            }
            KeyedMenuItem {
                objectName: "menu.settings"
                text: qsTr("Settings…")
                keys: "Ctrl+,"
                enabled: window.gates.gatesPassed
                onTriggered: window.shell.openSettings()
            }
            MenuSeparator {}
            TabMenuItem {
                tab: AppShellModel.TabMonitors
                tabName: "monitors"
                text: qsTr("Monitors")
            }
            TabMenuItem {
                tab: AppShellModel.TabLeadInbox
                tabName: "leadInbox"
                text: qsTr("Lead Inbox")
            }
            TabMenuItem {
                tab: AppShellModel.TabUsage
                tabName: "usage"
                text: qsTr("Usage")
            }
            TabMenuItem {
                tab: AppShellModel.TabVoice
                tabName: "voice"
                text: qsTr("Your Voice")
            }
            TabMenuItem {
                tab: AppShellModel.TabAgents
                tabName: "agents"
                text: qsTr("Agents")
            }
            MenuSeparator {}
            KeyedMenuItem {
                objectName: "menu.shortcuts"
                text: qsTr("Keyboard Shortcuts")
                keys: "F1"
                onTriggered: shortcutsSheet.open()
            }
            KeyedMenuItem {
                objectName: "menu.checkForUpdates"
                text: qsTr("Check for Updates…")
                onTriggered: window.events.postCheckForUpdates()
            }
            KeyedMenuItem {
                objectName: "menu.about"
                text: qsTr("About Quarry")
                onTriggered: window.about.open()
            }
            MenuSeparator {}
            KeyedMenuItem {
                objectName: "menu.close"
                text: qsTr("Close Window")
                keys: "Ctrl+W"
                onTriggered: window.close()
            }
            KeyedMenuItem {
                objectName: "menu.quit"
                text: qsTr("Quit Quarry")
                keys: "Ctrl+Q"
                onTriggered: Qt.quit()
            }
        }
    }

    // A tab from the menu closes the overlays above it, as the rail's buttons can only be
    // reached with none open.
    function showTab(tab) {
        window.shell.closeSettings();
        window.shell.closeMonitorLauncher();
        window.shell.showTab(tab);
    }
    function newMonitor() {
        window.showTab(AppShellModel.TabMonitors);
        window.screens.monitors.editor.openEditor("");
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
        // Where "?" is a shifted key, Ctrl+? matches two of these sequences at once, which Qt
        // calls ambiguous; both mean this sheet.
        onActivatedAmbiguously: activated()
    }
    function openMenu() {
        const item = window.menuBar.itemAt(0);
        quarryMenu.popup(item, 0, item ? item.height : 0);
    }
    Shortcut {
        sequence: "F10"
        onActivated: window.openMenu()
    }
    // Alt pressed and let go alone, as on the desktop: the menu, or closing it again. Alt held
    // for a key or a click is left to that key or click.
    // The open menu closes itself as Alt goes down, so whether it was open is taken then.
    AltKeyTap {
        property bool menuWasOpen: false
        onPressed: menuWasOpen = quarryMenu.visible
        onTapped: menuWasOpen ? quarryMenu.close() : window.openMenu()
    }

    // The focus never rests on no control: with no layer open to take it, the screen's.
    QYFocusKeeper {
        content: window.contentItem
        onLand: rootView.land()
    }

    RootView {
        id: rootView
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
