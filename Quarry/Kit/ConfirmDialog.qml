import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quarry

// A model's blocking question: a modal box over the whole window while `prompt.shown`, with
// the two answers; Return gives the first, the default, and Escape the second.
Popup {
    id: root
    objectName: "confirm"
    // A pending prompt: shown, title, message, confirmTitle, cancelTitle, destructive, answer().
    required property var prompt

    // The app has an Overlay of its own; the window's popup layer is the controls' one.
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: QYTheme.dialogWidth
    modal: true
    dim: true
    focus: true
    padding: QYTheme.spacingXl
    closePolicy: Popup.NoAutoClose
    // The dark theme's scrim, not the style's light wash.
    T.Overlay.modal: Rectangle { color: Qt.alpha(QYTheme.black, 0.6) }
    visible: !!root.prompt && root.prompt.shown
    // What lies behind the question is out of a reader's reach while it is asked.
    onOpenedChanged: QYKit.holdAccessibility(root.contentItem.parent, root.opened)

    background: Rectangle {
        radius: QYTheme.radiusXl
        color: QYTheme.surfaceRaised
        border.width: 1
        border.color: QYTheme.border
    }

    contentItem: Column {
        spacing: QYTheme.spacingL
        focus: true
        Keys.onReturnPressed: root.prompt.answer(true)
        Keys.onEnterPressed: root.prompt.answer(true)
        Keys.onEscapePressed: root.prompt.answer(false)

        Text {
            objectName: "confirm.title"
            width: parent.width
            text: root.prompt ? root.prompt.title : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: QYTheme.textPrimary
            font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
        }
        Text {
            objectName: "confirm.message"
            width: parent.width
            text: root.prompt ? root.prompt.message : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: QYTheme.textSecondary
            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
        }
        Row {
            anchors.right: parent.right
            spacing: QYTheme.spacingS
            QYButton {
                objectName: "confirm.cancel"
                title: root.prompt ? root.prompt.cancelTitle : ""
                kind: QYButtonKind.Secondary
                onClicked: root.prompt.answer(false)
            }
            QYButton {
                objectName: "confirm.confirm"
                title: root.prompt ? root.prompt.confirmTitle : ""
                kind: root.prompt && root.prompt.destructive ? QYButtonKind.Danger
                                                             : QYButtonKind.Primary
                onClicked: root.prompt.answer(true)
            }
        }
    }
}
