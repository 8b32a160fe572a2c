import QtQuick
import Quarry

// The manual set-up: the install command for Terminal, the sign-in, and coming back.
Column {
    id: root
    objectName: "setup.manual"
    required property var model
    readonly property var t: model.texts
    spacing: QYTheme.spacingXl

    SetupBrand {
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.width
        title: root.t.doItMyself
        icon: "dot.radiowaves.left.and.right"
    }
    SetupStepHeader {
        objectName: "setup.manual.step1"
        number: 1
        title: root.t.step1
    }
    Text {
        width: root.width
        text: root.t.step1Text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: QYTheme.textSecondary
        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
    }
    CommandRow {
        objectName: "setup.manual.install"
        width: root.width
        texts: root.t
        command: root.model.installCommand
        copyTitle: root.t.copy
        resetMs: root.model.copyResetMs
        onCopy: root.model.copy(root.model.installCommand)
    }
    SetupStepHeader {
        objectName: "setup.manual.step2"
        number: 2
        title: root.t.step2
    }
    Text {
        width: root.width
        text: root.t.step2Text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: QYTheme.textSecondary
        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
    }
    CommandRow {
        objectName: "setup.manual.signIn"
        width: root.width
        texts: root.t
        command: root.model.signInCommand
        copyTitle: root.t.copy
        resetMs: root.model.copyResetMs
        onCopy: root.model.copy(root.model.signInCommand)
    }
    SetupStepHeader {
        objectName: "setup.manual.step3"
        number: 3
        title: root.t.step3
    }
    Text {
        width: root.width
        text: root.t.step3Text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: QYTheme.textSecondary
        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
    }
    Row {
        spacing: QYTheme.spacingM
        topPadding: QYTheme.spacingXs
        QYButton {
            objectName: "setup.manual.openTerminal"
            anchors.verticalCenter: parent.verticalCenter
            title: root.t.openTerminal
            glyph: "terminal"
            kind: QYButtonKind.Secondary
            onClicked: root.model.openTerminal()
        }
        QYButton {
            objectName: "setup.manual.checkAgain"
            anchors.verticalCenter: parent.verticalCenter
            title: root.t.checkAgain
            glyph: "arrow.clockwise"
            kind: QYButtonKind.Primary
            onClicked: root.model.checkNow()
        }
        DocsLink {
            objectName: "setup.manual.docs"
            anchors.verticalCenter: parent.verticalCenter
            url: root.model.docsURL
            onOpen: root.model.openDocs()
        }
    }
    CheckResultLine {
        model: root.model
        width: root.width
    }
    SetupTextButton {
        objectName: "setup.manual.back"
        title: root.t.back
        onAction: root.model.back()
    }
}
