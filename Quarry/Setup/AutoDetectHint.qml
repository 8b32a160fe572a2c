import QtQuick
import Quarry

// The promise that an installed Grok CLI is noticed without a click; the model's polling
// keeps it.
Row {
    id: root
    required property var texts
    spacing: QYTheme.spacingS

    LiveDot {
        anchors.verticalCenter: parent.verticalCenter
        tone: QYTone.Accent
        diameter: QYTheme.sizeXxxsPlus
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: root.texts.autoDetect
        textFormat: Text.PlainText
        color: QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
    }
}
