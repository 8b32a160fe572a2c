import QtQuick
import Quarry

// The Grok CLI is installed and its sign-in is not known yet: sign in once.
Column {
    id: root
    objectName: "setup.authUnknown"
    required property var model
    readonly property var t: model.texts
    spacing: QYTheme.spacingXl

    SetupBrand {
        width: root.width
        title: root.t.authUnknownTitle
        icon: "checkmark.seal.fill"
    }
    Text {
        width: root.width
        text: root.t.authUnknownText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: QYTheme.textSecondary
        font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.Normal)
    }
    CommandRow {
        objectName: "setup.authUnknown.signIn"
        width: root.width
        texts: root.t
        command: root.model.signInCommand
        copyTitle: root.t.copy
        resetMs: root.model.copyResetMs
        onCopy: root.model.copy(root.model.signInCommand)
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: QYTheme.spacingM
        QYButton {
            objectName: "setup.authUnknown.openSignIn"
            title: root.t.openSignIn
            glyph: "globe"
            kind: QYButtonKind.Secondary
            onClicked: root.model.openSignIn()
        }
        QYButton {
            objectName: "setup.authUnknown.verify"
            title: root.t.verifySetup
            glyph: "checkmark.circle"
            kind: QYButtonKind.Primary
            onClicked: root.model.checkNow()
        }
    }
    AutoDetectHint {
        anchors.horizontalCenter: parent.horizontalCenter
        texts: root.t
    }
    CheckResultLine {
        model: root.model
        width: Math.min(QYTheme.setupWidth, root.width)
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
    }
}
