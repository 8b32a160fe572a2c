import QtQuick
import Quarry

// The Grok CLI is installed but its smoke check failed.
Column {
    id: root
    objectName: "setup.probeFailed"
    required property var model
    readonly property var t: model.texts
    readonly property bool routed: !!model.routedError
    spacing: QYTheme.spacingXl

    SetupBrand {
        width: root.width
        title: root.t.probeFailedTitle
        icon: "exclamationmark.triangle.fill"
    }
    // The routed error takes the explanation's place.
    ErrorBanner {
        objectName: "setup.probeFailed.error"
        visible: root.routed
        width: root.width
        envelope: root.model.routedError
    }
    Text {
        objectName: "setup.probeFailed.text"
        visible: !root.routed
        width: root.width
        text: root.t.probeFailedText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: QYTheme.textSecondary
        font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.Normal)
    }
    CommandRow {
        objectName: "setup.probeFailed.signIn"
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
            objectName: "setup.probeFailed.doItMyself"
            anchors.verticalCenter: parent.verticalCenter
            title: root.t.doItMyself
            kind: QYButtonKind.Secondary
            onClicked: root.model.lane = SetupGateModel.Lane.DoItMyself
        }
        QYButton {
            objectName: "setup.probeFailed.checkAgain"
            anchors.verticalCenter: parent.verticalCenter
            title: root.t.checkAgain
            glyph: "arrow.clockwise"
            kind: QYButtonKind.Primary
            onClicked: root.model.checkNow()
        }
        DocsLink {
            objectName: "setup.probeFailed.docs"
            anchors.verticalCenter: parent.verticalCenter
            url: root.model.docsURL
            onOpen: root.model.openDocs()
        }
    }
    CheckResultLine {
        model: root.model
        width: Math.min(QYTheme.setupWidth, root.width)
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
    }
}
