import QtQuick
import QtQuick.Controls
import Quarry

// One tab of the rail: its symbol on a rounded fill when selected, and the accent marker at the
// rail's left edge. The title is hover help only.
Item {
    id: root
    property string symbol
    property string tooltip
    property bool selected: false
    // For the UI dump, which reports `checked`.
    readonly property bool checked: selected
    signal action()
    activeFocusOnTab: true
    Keys.onSpacePressed: root.action()
    Keys.onReturnPressed: root.action()
    Keys.onEnterPressed: root.action()
    QYFocusRing { cornerRadius: 6 }

    width: 38
    height: 38

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: root.selected ? QYTheme.surfaceHover : "transparent"
    }
    QYSymbol {
        anchors.centerIn: parent
        name: root.symbol
        size: 16
        color: root.selected ? QYTheme.textPrimary : QYTheme.textTertiary
    }
    Rectangle {
        x: -9
        anchors.verticalCenter: parent.verticalCenter
        width: 2
        height: 20
        color: root.selected ? QYTheme.accent : "transparent"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.action()
    }
    QYToolTip {
        objectName: root.objectName + ".help"
        side: "right"
        visible: area.containsMouse
        text: root.tooltip
    }
}
