import QtQuick
import Quarry

// The monitor launcher's panel until the launcher itself is built.
Rectangle {
    id: root
    objectName: "launcher"
    signal close()
    signal openAgents()

    width: 640
    height: 120
    radius: 12
    color: QYTheme.surfaceRaised
    border.width: 1
    border.color: QYTheme.border

    Text {
        anchors.left: parent.left
        anchors.leftMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        text: "Describe who you want to find…"
        color: QYTheme.textTertiary
        font: QYTheme.systemFont(15, Font.Normal)
    }
    CloseButton {
        objectName: "launcher.close"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        onClicked: root.close()
    }
}
