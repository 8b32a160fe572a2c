import QtQuick
import Quarry

// A caught post's small icon button: the glyph in its tint, lit under the pointer, over the
// whole icon-button area, which takes the click.
QYButtonBase {
    id: root
    // A symbol name.
    property string glyph
    property string help
    // A short name for screen readers; the help describes it.
    property string accessibleName: help
    property color tint: QYTheme.textTertiary
    // Named by its help ("Star", "Reply", "Hide", "Open on X"); the keyboard reaches it through
    // its list's row keys, so that the list is one Tab stop.
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    Accessible.name: root.accessibleName
    Accessible.description: root.help

    width: QYTheme.postActionWidth
    height: QYTheme.postActionHeight

    Rectangle {
        anchors.fill: parent
        radius: QYTheme.smallRadius
        color: root.hovered ? QYTheme.surfaceHover : "transparent"
    }
    QYSymbol {
        anchors.centerIn: parent
        name: root.glyph
        size: QYTheme.postActionGlyphSize
        color: root.hovered ? QYTheme.textPrimary : root.tint
    }
    QYToolTip {
        visible: root.hovered && text !== ""
        text: root.help
        delay: QYTheme.toolTipDelayShort
    }
}
