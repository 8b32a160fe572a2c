import QtQuick
import QtQuick.Controls.Basic
import Quarry

// One field of the mail-server form: its label over the text field, outlined in the warning
// colour while the form's problem is about it. Reports each edit; keeps no text of its own.
Column {
    id: root
    property string label
    // Named so that the dump does not take it for text the column shows.
    property string value
    property string placeholder
    property bool secret: false
    property bool flagged: false
    property alias fieldName: input.objectName
    signal edited(string text)
    signal accepted()
    spacing: QYTheme.spacingXxs

    Text {
        text: root.label
        color: QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Medium)
    }
    QYSecretField {
        accessibleName: root.label !== "" ? root.label : placeholderText
        id: input
        width: root.width
        height: QYTheme.sizeLPlus
        leftPadding: QYTheme.spacingL
        rightPadding: QYTheme.spacingL
        echoMode: root.secret ? TextInput.Password : TextInput.Normal
        placeholderText: root.placeholder
        text: root.value
        color: QYTheme.textPrimary
        placeholderTextColor: QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
        onTextEdited: root.edited(text)
        onAccepted: root.accepted()
        background: Rectangle {
            radius: QYTheme.radiusM
            color: QYTheme.surfaceHover
            border.width: 1
            border.color: root.flagged ? QYTheme.warn : QYTheme.border
        }
    }
}
