import QtQuick
import QtQuick.Controls.Basic
import Quarry

// A titled one-line field of the editor's filters, whose placeholder is its title.
Column {
    id: root
    property string title
    property string text
    // The user typed; `text` is what the field holds now.
    signal edited(string text)
    spacing: QYTheme.spacingS

    Text {
        text: root.title
        color: QYTheme.textSecondary
        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
    }
    TextField {
        Accessible.name: placeholderText
        objectName: root.objectName + ".field"
        width: root.width
        padding: QYTheme.spacingM
        placeholderText: root.title
        placeholderTextColor: QYTheme.textTertiary
        text: root.text
        color: QYTheme.textPrimary
        onTextEdited: root.edited(text)
        background: Rectangle {
            radius: QYTheme.radiusM
            color: QYTheme.background
        }
    }
}
