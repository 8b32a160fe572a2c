import QtQuick
import Quarry

// A titled one-line field of the launcher's form.
Column {
    id: root
    property string title
    property string text
    // The user typed; `text` is what the field holds now.
    signal edited(string text)
    spacing: QYTheme.spacingXs

    Eyebrow {
        text: root.title
        color: QYTheme.textTertiary
    }
    Rectangle {
        width: root.width
        height: QYTheme.sizeXxlPlus
        radius: QYTheme.radiusM
        color: QYTheme.surfaceHover
        border.width: 1
        border.color: QYTheme.border
        TextInput {
            objectName: root.objectName + ".field"
            activeFocusOnTab: true
            Accessible.name: root.title
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: QYTheme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            clip: true
            color: QYTheme.textPrimary
            selectionColor: QYTheme.accentSoft
            font: QYTheme.smallFont
            onTextEdited: root.edited(text)
        }
    }
}
