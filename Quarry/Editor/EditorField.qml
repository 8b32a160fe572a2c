import QtQuick
import QtQuick.Controls
import Quarry

// A titled one-line field of the editor's filters, whose placeholder is its title.
Column {
    id: root
    property string title
    property string text
    // The user typed; `text` is what the field holds now.
    signal edited(string text)
    spacing: 6

    Text {
        text: root.title
        color: QYTheme.textSecondary
        font: QYTheme.systemFont(12, Font.Medium)
    }
    TextField {
        Accessible.name: placeholderText
        objectName: root.objectName + ".field"
        width: root.width
        padding: 9
        placeholderText: root.title
        placeholderTextColor: QYTheme.textTertiary
        text: root.text
        color: QYTheme.textPrimary
        onTextEdited: root.edited(text)
        background: Rectangle {
            radius: 5
            color: QYTheme.background
        }
    }
}
