import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quarry

// The "Keyboard shortcuts" sheet (F1): every key the window and its lists answer to. A modal
// popup, so that the focus stays in it and Escape closes it.
Popup {
    id: root
    objectName: "shortcuts"
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(QYTheme.shortcutsWidth,
                    (parent ? parent.width : QYTheme.shortcutsWidth) - QYTheme.blockXs)
    height: Math.min(header.height + QYTheme.spacingL + column.implicitHeight + topPadding
                     + bottomPadding, (parent ? parent.height : 600) - 40)
    padding: QYTheme.spacingXxxl
    // The sheet opens on its close button, whose ring shows it, inside the dialog a reader names
    // (the scrolling content); the popup's own item, a scope that holds the focus around it,
    // stays out of a reader's way. What lies behind the sheet is out of reach while it shows.
    Binding {
        target: root.contentItem.parent
        property: "Accessible.ignored"
        value: true
    }
    onOpened: closeButton.forceActiveFocus(Qt.TabFocusReason)
    onOpenedChanged: QYKit.holdAccessibility(root.contentItem.parent, root.opened)

    // F1 and Ctrl+? close the sheet they opened: the window's own keys wait behind it while it
    // is open.
    Shortcut {
        sequences: ["F1", "Ctrl+?", "Ctrl+Shift+/"]
        enabled: root.opened
        onActivated: root.close()
        onActivatedAmbiguously: activated()
    }

    readonly property var groups: [
        {"title": qsTr("Window"), "keys": [
            ["Ctrl+K", qsTr("Open the launcher")],
            ["Ctrl+N", qsTr("New monitor")],
            ["Ctrl+F", qsTr("Search the current screen")],
            ["Ctrl+,", qsTr("Settings")],
            ["F10", qsTr("The menu")],
            ["F1, Ctrl+?", qsTr("This list")],
            ["Ctrl+W", qsTr("Close the window")],
            ["Ctrl+Q", qsTr("Quit Quarry")],
            ["Tab, Shift+Tab", qsTr("The next or the previous control")],
            ["Escape", qsTr("Close the top sheet")]]},
        {"title": qsTr("Lists"), "keys": [
            ["Up, Down", qsTr("The previous or the next row")],
            ["Home, End", qsTr("The first or the last row")],
            ["Page Up, Page Down", qsTr("A page up or down")]]},
        {"title": qsTr("Caught posts"), "keys": [
            ["S", qsTr("Star the post")],
            ["R, Return", qsTr("Draft a reply")],
            ["H", qsTr("Hide the post")],
            ["U", qsTr("Show the post hidden last again")],
            ["O", qsTr("Open on X")]]},
        {"title": qsTr("Lead inbox"), "keys": [
            ["Return", qsTr("Open the lead")],
            ["Space", qsTr("Check or uncheck the lead")],
            ["E", qsTr("Archive the lead")],
            ["U", qsTr("Unarchive the lead")],
            ["Escape", qsTr("Back to the list (a narrow window)")]]},
        {"title": qsTr("Text fields"), "keys": [
            ["Tab", qsTr("Leave a field of several lines")],
            ["Escape", qsTr("Clear a search, then leave it")],
            ["Ctrl+Tab", qsTr("Type a tab character")]]}
    ]

    background: Rectangle {
        radius: QYTheme.radiusXl
        color: QYTheme.surfaceRaised
        border.width: 1
        border.color: QYTheme.border
    }

    // The title and the close button stay in view; the keys scroll beneath them.
    contentItem: Item {
        id: sheet
        Accessible.role: Accessible.Dialog
        Accessible.name: title.text
        // Room for the close button's focus ring inside the sheet's edge.
        readonly property real ringRoom: QYTheme.focusRingGap + QYTheme.focusRingWidth
        // Page Up, Page Down, the arrows, Home and End scroll the keys from the close button.
        Keys.onPressed: event => follow.key(event)
        QYFollowFocus {
            id: follow
            flickable: flickable
            arrowsScroll: true
        }
        Item {
            id: header
            width: parent.width
            height: Math.max(title.implicitHeight, closeButton.height) + 2 * sheet.ringRoom
            Text {
                id: title
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Keyboard shortcuts")
                color: QYTheme.textPrimary
                font: QYTheme.systemFont(QYTheme.fontSizeBody, Font.DemiBold)
            }
            CloseButton {
                id: closeButton
                objectName: "shortcuts.close"
                anchors.right: parent.right
                anchors.rightMargin: sheet.ringRoom
                anchors.verticalCenter: parent.verticalCenter
                onClicked: root.close()
            }
        }
        Flickable {
            id: flickable
            objectName: "shortcuts.list"
            anchors.top: header.bottom
            anchors.topMargin: QYTheme.spacingL
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            contentHeight: column.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Column {
                id: column
                width: parent.width
                spacing: QYTheme.spacingL
                Repeater {
                    model: root.groups
                    Column {
                        id: group
                        required property var modelData
                        required property int index
                        width: column.width
                        spacing: QYTheme.spacingXs
                        Eyebrow { text: group.modelData.title }
                        Repeater {
                            model: group.modelData.keys
                            Row {
                                id: line
                                required property var modelData
                                required property int index
                                objectName: "shortcuts.line." + group.index + "." + line.index
                                spacing: QYTheme.controlPadding
                                Text {
                                    width: QYTheme.extentS
                                    text: line.modelData[0]
                                    textFormat: Text.PlainText
                                    color: QYTheme.textPrimary
                                    font.family: QYTheme.monospacedFamily
                                    font.pixelSize: QYTheme.fontSizeCaption
                                }
                                Text {
                                    width: group.width - QYTheme.extentS - QYTheme.controlPadding
                                    text: line.modelData[1]
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: QYTheme.textSecondary
                                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
