import QtQuick
import Quarry

// A status screen's explanation: centred lines in the secondary colour.
Text {
    width: Math.min(implicitWidth, parent ? parent.width : implicitWidth)
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignHCenter
    color: QYTheme.textSecondary
    font: QYTheme.systemFont(14, Font.Normal)
}
