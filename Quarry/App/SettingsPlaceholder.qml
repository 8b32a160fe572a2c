import QtQuick
import Quarry

// The settings panel until the settings screen itself is built.
Rectangle {
    id: root
    objectName: "settings"
    signal close()
    signal openAgents()

    width: 600
    height: 500
    radius: 12
    color: QYTheme.background
    border.width: 1
    border.color: QYTheme.border

    Text {
        x: 18
        y: 16
        text: "Settings"
        color: QYTheme.textPrimary
        font: QYTheme.systemFont(17, Font.DemiBold)
    }
    CloseButton {
        objectName: "settings.close"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        onClicked: root.close()
    }
}
