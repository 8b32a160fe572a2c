import QtQuick
import Quarry

// The kit's compact button: as high as a control, as wide as its glyph and title plus the
// control padding on each side, in one of four kinds. A disabled one is dimmed and, with
// everything inside it, takes no clicks. A Quick Controls button, so Tab reaches it, Space and
// Return press it and screen readers name it.
QYButtonBase {
    id: root
    objectName: "button"
    property string title
    // A symbol name; empty for none.
    property string glyph
    // A QYButtonKind: Primary, Secondary, Ghost, Warn or Danger.
    property int kind: QYButtonKind.Secondary
    property bool disabled: false
    // What a screen reader says; icon-only uses name it.
    property string accessibleName: title
    Accessible.name: root.accessibleName
    QYFocusRing { cornerRadius: QYTheme.controlRadius }

    enabled: !disabled
    opacity: disabled ? 0.45 : 1
    implicitWidth: row.implicitWidth + 2 * QYTheme.controlPadding
    implicitHeight: QYTheme.controlHeight

    Rectangle {
        anchors.fill: parent
        radius: QYTheme.controlRadius
        color: QYKit.buttonFill(root.kind)
        border.width: 1
        border.color: QYKit.buttonBorder(root.kind)
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: QYTheme.controlSpacing

        QYSymbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.glyph !== ""
            name: root.glyph
            size: QYTheme.controlGlyphSize
            color: label.color
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            textFormat: Text.PlainText
            color: QYKit.buttonForeground(root.kind)
            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.DemiBold)
        }
    }
}
