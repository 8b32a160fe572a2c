import QtQuick
import Quarry

// A system symbol by name, drawn from the symbol font; the item is as large as the glyph's
// ink, as a system symbol is, so that gaps beside it read as the layout gives them.
Item {
    id: root
    property string name
    property real size: QYTheme.fontSizeCaption
    property color color: QYTheme.textTertiary
    // The icon font has one weight; a bold symbol is drawn with an outline of its own colour.
    property bool bold: false
    // Never for a filled shape with a cut-out mark, which the outline would fill in.
    readonly property bool outlined: QYKit.symbolOutlined(root.name, root.bold)
    // Where the glyph's text sits and how large its ink is.
    readonly property rect ink: QYKit.symbolInk(root.name, root.size)

    implicitWidth: root.ink.width
    implicitHeight: root.ink.height

    Text {
        id: glyph
        x: root.ink.x
        y: root.ink.y
        text: QYKit.symbol(root.name)
        textFormat: Text.PlainText
        color: root.color
        style: root.outlined ? Text.Outline : Text.Normal
        styleColor: root.color
        font.family: QYKit.symbolFamily
        font.pixelSize: QYKit.symbolPixelSize(root.name, root.size)
    }
}
