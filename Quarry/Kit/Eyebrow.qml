import QtQuick
import Quarry

// A small upper-case, letter-spaced caption over a group of fields; `text` keeps its case.
Item {
    id: root
    objectName: "eyebrow"
    property string text
    property color color: QYTheme.textTertiary

    implicitWidth: shown.implicitWidth
    implicitHeight: shown.implicitHeight

    Text {
        id: shown
        text: QYKit.upperCased(root.text)
        textFormat: Text.PlainText
        color: root.color
        font.family: QYTheme.eyebrowFont.family
        font.pixelSize: QYTheme.eyebrowFont.pixelSize
        font.weight: QYTheme.eyebrowFont.weight
        font.letterSpacing: 0.9
    }
}
