import QtQuick
import Quarry

// A numbered step: the number in an accent circle, then the title.
Row {
    id: root
    property int number
    property string title
    spacing: 8
    Rectangle {
        width: 22
        height: 22
        radius: 11
        color: QYTheme.accent
        Text {
            anchors.centerIn: parent
            text: root.number
            color: QYTheme.white
            font: QYTheme.systemFont(12, Font.Bold)
        }
    }
    Text {
        objectName: "agents.step" + root.number
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        color: QYTheme.textPrimary
        font: QYTheme.systemFont(14, Font.DemiBold)
    }
}
