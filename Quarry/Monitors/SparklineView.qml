import QtQuick
import QtQuick.Controls.Basic
import Quarry

// New posts caught on each of the last 14 days, today's bar in the accent colour.
Row {
    id: root
    objectName: "monitors.sparkline"
    // [{height, today, tooltip}]
    property var bars: []
    property string accessibleLabel

    height: QYTheme.sizeXlPlus
    spacing: QYTheme.spacingXs
    Accessible.name: accessibleLabel

    Repeater {
        model: root.bars
        Item {
            id: bar
            required property var modelData
            required property int index
            objectName: "monitors.sparkline.bar." + index
            width: QYTheme.sizeXxsPlus
            height: QYTheme.sizeXlPlus
            Rectangle {
                anchors.bottom: parent.bottom
                width: QYTheme.sizeXxsPlus
                height: bar.modelData.height
                radius: QYTheme.radiusS
                color: bar.modelData.today ? QYTheme.accent : QYTheme.textTertiary
                opacity: bar.modelData.today ? 0.75 : 0.35
            }
            HoverHandler { id: hover }
            QYToolTip {
                visible: hover.hovered
                text: bar.modelData.tooltip
            }
        }
    }
}
