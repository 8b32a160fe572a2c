import QtQuick
import QtQuick.Controls
import Quarry

// A caught post's small icon button: the symbol in its tint, lit under the pointer, over the
// whole 28 by 24 area, which takes the click.
Item {
    id: root
    property string icon
    property string help
    property color tint: QYTheme.textTertiary
    signal action()
    // Named by its help ("Star", "Reply", "Hide", "Open on X"); the keyboard reaches it through
    // its list's row keys, so that the list is one Tab stop.
    Accessible.role: Accessible.Button
    Accessible.name: root.help
    Accessible.onPressAction: root.action()

    width: 28
    height: 24

    Rectangle {
        anchors.fill: parent
        radius: 3
        color: hover.hovered ? QYTheme.surfaceHover : "transparent"
    }
    QYSymbol {
        anchors.centerIn: parent
        name: root.icon
        size: 13
        color: hover.hovered ? QYTheme.textPrimary : root.tint
    }
    HoverHandler { id: hover }
    MouseArea {
        anchors.fill: parent
        onClicked: root.action()
    }
    QYToolTip {
        visible: hover.hovered && text !== ""
        text: root.help
        delay: 500
    }
}
