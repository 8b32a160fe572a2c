import QtQuick
import Quarry

// A short fact with its symbol in a grey capsule, on one line.
Item {
    id: root
    objectName: "chipLabel"
    property string icon
    property string text
    // A chip that runs out of room is cut at its end.
    property real maxWidth: QYTheme.unbounded

    implicitWidth: Math.min(row.implicitWidth + QYTheme.sizeXsPlus, maxWidth)
    implicitHeight: label.implicitHeight + QYTheme.spacingS
    clip: true

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: QYTheme.surfaceHover
    }
    Row {
        id: row
        x: QYTheme.spacingS + 1
        anchors.verticalCenter: parent.verticalCenter
        spacing: QYTheme.spacingXs
        QYSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: root.icon
            size: QYTheme.fontSizeNano
            color: QYTheme.textSecondary
        }
        Text {
            id: label
            objectName: root.objectName + ".text"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, root.maxWidth - QYTheme.sizeXsPlus - QYTheme.fontSizeSmall)
            text: root.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: QYTheme.textSecondary
            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
        }
    }
    HoverHandler {
        id: hover
    }
    // A text cut at its end is shown whole.
    QYToolTip {
        objectName: root.objectName + ".help"
        visible: hover.hovered && label.truncated
        text: root.text
    }
}
