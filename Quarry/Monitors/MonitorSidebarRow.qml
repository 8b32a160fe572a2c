import QtQuick
import Quarry

// One entry of the Monitors sidebar: the status dot, title and subtitle, and the unseen count
// or a dash. The whole row takes the click.
Item {
    id: root
    required property var row
    signal clicked()
    // For the UI dump, which reports `checked`.
    readonly property bool checked: row.selected

    height: content.implicitHeight + 12

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: root.row.selected ? QYTheme.surfaceHover : "transparent"
    }
    Row {
        id: content
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 12
        spacing: 6
        LiveDot {
            anchors.verticalCenter: parent.verticalCenter
            diameter: 6
            tone: root.row.tone
        }
        Column {
            id: labels
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 6 - 6 - 6 - count.width
            spacing: 3
            Text {
                id: title
                objectName: root.objectName + ".title"
                width: parent.width
                text: root.row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: root.row.selected ? QYTheme.textPrimary : QYTheme.textSecondary
                font: QYTheme.systemFont(13, Font.Medium)
            }
            Text {
                objectName: root.objectName + ".subtitle"
                width: parent.width
                text: root.row.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(11, Font.Normal)
            }
        }
        Text {
            id: count
            objectName: root.objectName + ".count"
            anchors.verticalCenter: parent.verticalCenter
            text: root.row.countText
            color: root.row.counted ? QYTheme.accent : QYTheme.textTertiary
            font.family: QYTheme.monospacedFamily
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: root.clicked()
    }
    HoverHandler {
        id: hover
    }
    // A name cut at its end is shown whole.
    QYToolTip {
        objectName: root.objectName + ".help"
        visible: hover.hovered && title.truncated
        text: root.row.title
    }
}
