import QtQuick
import Quarry

// The Grok CLI is installed but not signed in.
Column {
    id: root
    objectName: "setup.authRequired"
    required property var model
    readonly property var t: model.texts
    spacing: QYTheme.spacingXl

    SetupBrand {
        width: root.width
        title: root.t.authRequiredTitle
        icon: "person.crop.circle.badge.exclamationmark"
    }
    ErrorBanner {
        objectName: "setup.authRequired.error"
        visible: !!root.model.routedError
        width: root.width
        envelope: root.model.routedError
    }
    Text {
        width: root.width
        text: root.t.authRequiredText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: QYTheme.textSecondary
        font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.Normal)
    }
    CommandRow {
        objectName: "setup.authRequired.signIn"
        width: root.width
        texts: root.t
        command: root.model.signInCommand
        copyTitle: root.t.copy
        resetMs: root.model.copyResetMs
        onCopy: root.model.copy(root.model.signInCommand)
    }
    CommandRow {
        objectName: "setup.authRequired.alternative"
        visible: root.model.altSignInRow !== ""
        width: root.width
        texts: root.t
        command: root.model.altSignInRow
        label: root.t.or
        copyTitle: root.t.copy
        resetMs: root.model.copyResetMs
        onCopy: root.model.copy(root.model.altSignInRow)
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: QYTheme.spacingM
        QYButton {
            objectName: "setup.authRequired.openSignIn"
            title: root.t.openSignIn
            glyph: "globe"
            kind: QYButtonKind.Secondary
            onClicked: root.model.openSignIn()
        }
        QYButton {
            objectName: "setup.authRequired.checkAgain"
            title: root.t.checkAgain
            glyph: "arrow.clockwise"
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
