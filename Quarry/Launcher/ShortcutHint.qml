import QtQuick
import Quarry

// A row's key cap; nothing, and no space, without a label.
Rectangle {
    id: root
    property string label
    visible: label !== ""
    width: visible ? text.implicitWidth + QYTheme.spacingM : 0
    height: QYTheme.sizeM
    radius: QYTheme.radiusS
    color: QYTheme.surfacePressed

    Text {
        id: text
        anchors.centerIn: parent
        text: root.label
        textFormat: Text.PlainText
        color: QYTheme.textTertiary
        font.family: QYTheme.fontFamily
        font.pixelSize: QYTheme.fontSizeMini
        font.weight: Font.DemiBold
    }
}
