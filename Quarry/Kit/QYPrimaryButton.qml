import QtQuick
import Quarry

// The full-width call to action: as wide as it is given, as high as the caller says, its icon
// and title centred. A disabled one is dimmed to half and takes no clicks.
Item {
    id: root
    objectName: "primaryButton"
    property string title
    property string icon
    property bool disabled: false
    signal action()
    activeFocusOnTab: true
    // Its name and role for screen readers; icon-only uses name it.
    Accessible.role: Accessible.Button
    Accessible.name: root.title
    Accessible.focusable: true
    Accessible.onPressAction: root.action()
    Keys.onSpacePressed: root.action()
    Keys.onReturnPressed: root.action()
    Keys.onEnterPressed: root.action()
    QYFocusRing { cornerRadius: 8 }

    enabled: !disabled
    opacity: disabled ? 0.5 : 1
    implicitWidth: row.implicitWidth + 24
    implicitHeight: 36

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: QYTheme.accent
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6

        QYSymbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.icon !== ""
            name: root.icon
            size: 13
            color: QYTheme.white
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            textFormat: Text.PlainText
            color: QYTheme.white
            font: QYTheme.systemFont(14, Font.DemiBold)
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.action()
    }
}
