import QtQuick
import Quarry

// The keyboard's place: a 2 px accent ring just outside its parent while the parent holds the
// focus. Only Tab gives these controls the focus, so a click never shows it.
Rectangle {
    property real cornerRadius: 5
    anchors.fill: parent
    anchors.margins: -3
    radius: cornerRadius + 3
    color: "transparent"
    border.width: 2
    border.color: QYTheme.accent
    visible: parent.activeFocus
}
