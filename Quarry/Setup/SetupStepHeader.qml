import QtQuick
import Quarry

// A numbered step of the manual set-up: the number in an accent circle, then the title.
Row {
    id: root
    property int number
    property string title
    spacing: QYTheme.spacingM
    topPadding: QYTheme.spacingXs

    Rectangle {
        width: QYTheme.sizeM
        height: QYTheme.sizeM
        radius: QYTheme.radiusXl
        color: QYTheme.accent
        Text {
            anchors.centerIn: parent
            text: root.number
            textFormat: Text.PlainText
            color: QYTheme.white
            font.family: QYTheme.monospacedFamily
            font.pixelSize: QYTheme.fontSizeMini
            font.weight: Font.Bold
        }
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        textFormat: Text.PlainText
        color: QYTheme.textPrimary
        font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
    }
}
