import QtQuick
import Quarry

// The full-width call to action: as wide as it is given, as high as the caller says, its glyph
// and title centred. A disabled one is dimmed to half and takes no clicks.
QYButtonBase {
    id: root
    objectName: "primaryButton"
    property string title
    // A symbol name; empty for none.
    property string glyph
    property bool disabled: false
    Accessible.name: root.title
    QYFocusRing { cornerRadius: QYTheme.controlRadius }

    enabled: !disabled
    opacity: disabled ? 0.5 : 1
    implicitWidth: row.implicitWidth + 2 * QYTheme.primaryPadding
    implicitHeight: QYTheme.primaryHeight

    Rectangle {
        anchors.fill: parent
        radius: QYTheme.controlRadius
        color: QYTheme.accent
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: QYTheme.primarySpacing

        QYSymbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.glyph !== ""
            name: root.glyph
            size: QYTheme.primaryGlyphSize
            color: QYTheme.white
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            textFormat: Text.PlainText
            color: QYTheme.white
            font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
        }
    }
}
