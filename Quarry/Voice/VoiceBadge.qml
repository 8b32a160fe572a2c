import QtQuick
import Quarry

// The user's initial in an accent circle.
Rectangle {
    id: root
    property string initial
    property real size: QYTheme.sizeXlPlus
    width: size
    height: size
    radius: size / 2
    color: QYTheme.accent
    Text {
        anchors.centerIn: parent
        text: root.initial
        textFormat: Text.PlainText
        color: QYTheme.white
        font: QYTheme.systemFont(root.size * 0.46, Font.Bold)
    }
}
