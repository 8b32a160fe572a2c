import QtQuick
import Quarry

// A numbered step of the manual set-up: the number in an accent circle, then the title.
Row {
    id: root
    property int number
    property string title
    spacing: 8
    topPadding: 4

    Rectangle {
        width: 20
        height: 20
        radius: 10
        color: QYTheme.accent
        Text {
            anchors.centerIn: parent
            text: root.number
            textFormat: Text.PlainText
            color: QYTheme.white
            font.family: QYTheme.monospacedFamily
            font.pixelSize: 11
            font.weight: Font.Bold
        }
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        textFormat: Text.PlainText
        color: QYTheme.textPrimary
        font: QYTheme.systemFont(14, Font.DemiBold)
    }
}
