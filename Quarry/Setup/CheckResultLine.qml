import QtQuick
import Quarry

// The answer to the latest check the user asked for: what was looked for, where, and what was
// found; "Checking…" while one runs.
Text {
    id: root
    required property var model
    objectName: "setup.checkResult"
    visible: text !== ""
    readonly property string answer: root.model.checkResult ?? ""
    text: root.model.checking && answer === "" ? (root.model.texts.checking ?? "") : answer
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: QYTheme.textSecondary
    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
}
