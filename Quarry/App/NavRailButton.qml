import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quarry

// One tab of the rail: its symbol on a rounded fill when selected, and the accent marker at the
// rail's left edge. The title is hover help, and the tab's name for screen readers.
QYButtonBase {
    id: root
    property string symbol
    property string tooltip
    property bool selected: false
    // The dump and screen readers see the selection; a press asks for it, the owner decides.
    checkable: true
    checked: selected
    onToggled: checked = Qt.binding(() => root.selected)
    hoverEnabled: true
    accessibleRole: Accessible.PageTab
    Accessible.name: root.tooltip
    QYFocusRing { cornerRadius: QYTheme.controlRadius }

    width: QYTheme.railButtonSize
    height: QYTheme.railButtonSize

    Rectangle {
        anchors.fill: parent
        radius: QYTheme.controlRadius
        color: root.selected ? QYTheme.surfaceHover : "transparent"
    }
    QYSymbol {
        anchors.centerIn: parent
        name: root.symbol
        size: QYTheme.fontSizeHeading
        color: root.selected ? QYTheme.textPrimary : QYTheme.textTertiary
    }
    Rectangle {
        x: -QYTheme.spacingM - 1
        anchors.verticalCenter: parent.verticalCenter
        width: QYTheme.strokeWidth
        height: QYTheme.sizeM
        color: root.selected ? QYTheme.accent : "transparent"
    }
    QYToolTip {
        objectName: root.objectName + ".help"
        side: "right"
        visible: root.hovered
        text: root.tooltip
    }
}
