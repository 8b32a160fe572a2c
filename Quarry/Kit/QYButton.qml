import QtQuick
import Quarry

// The kit's compact button: 26 high, as wide as its icon and title plus 11 on each side, in one
// of four kinds. A disabled one is dimmed and, with everything inside it, takes no clicks.
Item {
    id: root
    objectName: "button"
    property string title
    // A symbol name; empty for none.
    property string icon
    // "primary", "secondary", "ghost", "warn" or "danger".
    property string kind: "secondary"
    property bool disabled: false
    property string accessibleName: title
    signal action()
    activeFocusOnTab: true
    // Its name and role for screen readers; icon-only uses name it.
    Accessible.role: Accessible.Button
    Accessible.name: root.accessibleName
    Accessible.focusable: true
    Accessible.onPressAction: root.action()
    Keys.onSpacePressed: root.action()
    Keys.onReturnPressed: root.action()
    Keys.onEnterPressed: root.action()
    QYFocusRing { cornerRadius: 5 }

    enabled: !disabled
    opacity: disabled ? 0.45 : 1
    implicitWidth: row.implicitWidth + 2 * QYTheme.controlPadding
    implicitHeight: QYTheme.controlHeight

    Rectangle {
        anchors.fill: parent
        radius: QYTheme.controlRadius
        color: QYKit.buttonFill(root.kind)
        border.width: 1
        border.color: QYKit.buttonBorder(root.kind)
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: QYTheme.controlSpacing

        QYSymbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.icon !== ""
            name: root.icon
            size: 11
            color: label.color
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            textFormat: Text.PlainText
            color: QYKit.buttonForeground(root.kind)
            font: QYTheme.systemFont(12, Font.DemiBold)
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.action()
    }
}
