import QtQuick
import Quarry

// The sheet before anything is installed: the exact command the install will run, and the
// user's choice to run it or not.
Rectangle {
    id: root
    objectName: "setup.consent"
    required property var model
    readonly property var t: model.texts

    width: QYTheme.sheetWidthM
    height: column.implicitHeight + QYTheme.blockXs
    radius: QYTheme.radiusXl
    color: QYTheme.surfaceRaised
    border.width: 1
    border.color: QYTheme.border

    // Clicks on the sheet stay on it; only the scrim around it closes it.
    MouseArea { anchors.fill: parent }

    Column {
        id: column
        x: QYTheme.spacingXxxl
        y: QYTheme.spacingXxxl
        width: root.width - QYTheme.blockXs
        spacing: QYTheme.spacingXl

        Text {
            text: root.t.consentTitle
            textFormat: Text.PlainText
            color: QYTheme.textPrimary
            font: QYTheme.systemFont(QYTheme.fontSizeTitle, Font.Bold)
        }
        Text {
            width: parent.width
            text: root.t.consentLead
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: QYTheme.textSecondary
            font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
        }
        Rectangle {
            width: parent.width
            height: command.implicitHeight + QYTheme.spacingXxxl
            radius: QYTheme.radiusM
            color: QYTheme.background
            border.width: 1
            border.color: QYTheme.border
            TextEdit {
                id: command
                objectName: "setup.consent.command"
                x: QYTheme.spacingL
                y: QYTheme.spacingL
                width: parent.width - QYTheme.spacingXxxl
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAnywhere
                text: root.model.installCommand
                color: QYTheme.textPrimary
                font.family: QYTheme.monospacedFamily
                font.pixelSize: QYTheme.fontSizeCaption
            }
        }
        Column {
            width: parent.width
            spacing: QYTheme.spacingXs
            Text {
                width: parent.width
                text: root.t.consentNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
            }
            DocsLink {
                objectName: "setup.consent.docs"
                url: root.model.docsURL
                onOpen: root.model.openDocs()
            }
        }
        Item {
            width: parent.width
            height: cancel.height + QYTheme.spacingXs
            QYButton {
                id: cancel
                objectName: "setup.consent.cancel"
                y: QYTheme.spacingXs
                title: root.t.cancel
                kind: QYButtonKind.Secondary
                onClicked: root.model.cancelConsent()
            }
            QYButton {
                objectName: "setup.consent.install"
                y: QYTheme.spacingXs
                anchors.right: parent.right
                title: root.t.install
                glyph: "arrow.down.circle"
                kind: QYButtonKind.Primary
                onClicked: root.model.approveInstall()
            }
        }
    }
}
