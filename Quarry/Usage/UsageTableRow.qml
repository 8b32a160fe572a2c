import QtQuick
import Quarry

// One line of the per-monitor table: the column header, or a monitor's row that answers a click
// anywhere on it.
Item {
    id: root
    property var cells: []
    // What a screen reader says for the row: its cells under their columns' names.
    property string spoken: cells.join(", ")
    property bool header: false
    property bool strongAccent: false
    property bool perLeadKnown: true
    signal tapped()
    readonly property var widths: [0, 68, 60, 56, 52, 52, 56]
    readonly property real fixed: widths.reduce((sum, w) => sum + w, 0) + 4 * 6
                                  + (header ? 0 : 12 + 4)
    height: QYTheme.sizeMPlus

    Row {
        x: QYTheme.spacingS
        width: parent.width - QYTheme.spacingXl
        anchors.verticalCenter: parent.verticalCenter
        spacing: QYTheme.spacingXs
        Repeater {
            model: root.cells
            delegate: Text {
                required property var modelData
                required property int index
                width: index === 0 ? root.width - QYTheme.spacingXl - root.fixed : root.widths[index]
                horizontalAlignment: index <= 1 ? Text.AlignLeft : Text.AlignRight
                elide: index === 0 ? Text.ElideRight : Text.ElideNone
                text: modelData
                textFormat: Text.PlainText
                color: root.header ? QYTheme.textTertiary
                     : index === 0 || (index === 6 && root.perLeadKnown) ? QYTheme.textPrimary
                     : index === 4 ? (root.strongAccent ? QYTheme.accent : QYTheme.textTertiary)
                     : index === 6 ? QYTheme.textTertiary : QYTheme.textSecondary
                font.family: !root.header && index >= 2 ? QYTheme.monospacedFamily
                                                        : QYTheme.fontFamily
                font.pixelSize: root.header ? QYTheme.fontSizeMicro : index === 0 ? QYTheme.fontSizeCaption : QYTheme.fontSizeMini
                font.weight: root.header ? Font.DemiBold : index === 0 ? Font.Medium : Font.Normal
            }
        }
        Item {
            visible: !root.header
            width: QYTheme.sizeXs
            height: QYTheme.sizeXs
            QYSymbol {
                anchors.centerIn: parent
                name: "chevron.right"
                size: QYTheme.fontSizeNano
                bold: true
                color: QYTheme.textTertiary
            }
        }
    }
    QYPressArea {
        visible: !root.header
        name: root.spoken
        role: Accessible.Row
        onClicked: root.tapped()
    }
}
