import QtQuick
import Quarry

// The keyboard's place: a 2 px accent ring just outside its parent while the parent holds the
// focus. Only Tab gives these controls the focus, so a click never shows it.
Rectangle {
    property real cornerRadius: QYTheme.controlRadius
    anchors.fill: parent
    anchors.margins: -QYTheme.focusRingGap
    radius: cornerRadius + QYTheme.focusRingGap
    color: "transparent"
    border.width: QYTheme.focusRingWidth
    border.color: QYTheme.accent
    visible: parent.activeFocus
}
