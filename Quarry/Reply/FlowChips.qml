import QtQuick
import Quarry

// The drawer's one-tap rewrites: one capsule per text on the kit's wrapping layout; a tap
// reports the chip's text.
FlowLayoutCompat {
    id: root
    objectName: "reply.chips"
    property var items: []
    signal tapped(string text)

    spacing: QYTheme.spacingS

    Repeater {
        model: root.items
        Item {
            id: chip
            required property string modelData
            objectName: "reply.chip." + modelData
            implicitWidth: label.implicitWidth + QYTheme.spacingXxxl
            implicitHeight: QYTheme.sizeLPlus
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: QYTheme.surfaceHover
                border.width: 1
                border.color: QYTheme.border
            }
            Text {
                id: label
                anchors.centerIn: parent
                text: chip.modelData
                textFormat: Text.PlainText
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Medium)
            }
            QYPressArea {
                name: chip.modelData
                onClicked: root.tapped(chip.modelData)
            }
        }
    }
}
