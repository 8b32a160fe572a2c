import QtQuick
import Quarry

// A numbered step: the number in an accent circle, then the title.
Row {
    id: root
    property int number
    property string title
    spacing: QYTheme.spacingM
    Rectangle {
        width: QYTheme.sizeMPlus
        height: QYTheme.sizeMPlus
        radius: height / 2
        color: QYTheme.accent
        Text {
            anchors.centerIn: parent
            text: root.number
            color: QYTheme.white
            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Bold)
        }
    }
    Text {
        objectName: "agents.step" + root.number
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        color: QYTheme.textPrimary
        font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
    }
}
