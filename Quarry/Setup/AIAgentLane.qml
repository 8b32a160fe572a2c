import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The set-up handed to the user's own coding agent: the fixed prompt to copy, and coming back.
Column {
    id: root
    objectName: "setup.agent"
    required property var model
    readonly property var t: model.texts
    spacing: QYTheme.spacingXl

    SetupBrand {
        width: root.width
        title: root.t.aiAgent
        icon: "dot.radiowaves.left.and.right"
    }
    Text {
        width: root.width
        text: root.t.agentLead
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: QYTheme.textSecondary
        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
    }
    Rectangle {
        width: root.width
        height: QYTheme.extentXxxl
        radius: QYTheme.radiusL
        color: QYTheme.background
        border.width: 1
        border.color: QYTheme.border
        Flickable {
            id: promptScroll
            Keys.onPressed: event => follow.key(event)
            QYFollowFocus {
                id: follow
                flickable: promptScroll
            }
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            contentWidth: width
            contentHeight: prompt.implicitHeight + QYTheme.spacingXxxl
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            TextEdit {
                id: prompt
                objectName: "setup.agent.prompt"
                x: QYTheme.spacingL
                y: QYTheme.spacingL
                width: promptScroll.width - QYTheme.spacingXxxl
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: root.model.agentPrompt
                color: QYTheme.textSecondary
                font.family: QYTheme.monospacedFamily
                font.pixelSize: QYTheme.fontSizeMini
            }
        }
    }
    Row {
        spacing: QYTheme.spacingM
        CopyButton {
            objectName: "setup.agent.copy"
            anchors.verticalCenter: parent.verticalCenter
            texts: root.t
            copyTitle: root.t.copyPrompt
            resetMs: root.model.copyResetMs
            onCopy: root.model.copy(root.model.agentPrompt)
        }
        QYButton {
            objectName: "setup.agent.checkAgain"
            anchors.verticalCenter: parent.verticalCenter
            title: root.t.checkAgain
            glyph: "arrow.clockwise"
            kind: QYButtonKind.Secondary
            onClicked: root.model.checkNow()
        }
        DocsLink {
            objectName: "setup.agent.docs"
            anchors.verticalCenter: parent.verticalCenter
            url: root.model.docsURL
            onOpen: root.model.openDocs()
        }
    }
    CheckResultLine {
        model: root.model
        width: root.width
    }
    Text {
        width: root.width
        text: root.t.agentNote
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
    }
    SetupTextButton {
        objectName: "setup.agent.back"
        title: root.t.back
        onAction: root.model.back()
    }
}
