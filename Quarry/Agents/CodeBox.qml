import QtQuick
import Quarry

// The selected agent's set-up text under a bar with the Copy button, and its note below.
Column {
    id: root
    required property var model
    spacing: QYTheme.spacingXs
    Rectangle {
        width: root.width
        height: QYTheme.blockXxsPlus + snippet.implicitHeight + QYTheme.spacingXxl
        radius: QYTheme.radiusL
        color: QYTheme.surface
        border.width: 1
        border.color: QYTheme.border
        clip: true
        Rectangle {
            x: 1
            y: 1
            width: parent.width - QYTheme.spacingXxs
            height: QYTheme.blockXxsPlus
            color: QYTheme.surfaceHover
            Row {
                x: QYTheme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                spacing: QYTheme.spacingS
                Repeater {
                    model: [QYTheme.danger, QYTheme.warn, QYTheme.accent]
                    delegate: Rectangle {
                        required property color modelData
                        width: QYTheme.sizeXxs + 1
                        height: QYTheme.sizeXxs + 1
                        radius: height / 2
                        color: modelData
                    }
                }
            }
            Rectangle {
                objectName: "agents.copy"
                anchors.right: parent.right
                anchors.rightMargin: QYTheme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                width: copyLabel.implicitWidth + QYTheme.spacingXl
                height: QYTheme.sizeL
                radius: QYTheme.radiusS
                color: QYTheme.surfaceHover
                Text {
                    id: copyLabel
                    anchors.centerIn: parent
                    text: root.model.copyTitle
                    color: root.model.copied ? QYTheme.accent : QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.DemiBold)
                }
                QYPressArea { name: root.model.copyTitle; onClicked: root.model.copySnippet() }
            }
        }
        TextEdit {
            id: snippet
            objectName: "agents.snippet"
            x: QYTheme.spacingM
            y: QYTheme.blockXxsPlus + QYTheme.spacingM
            width: parent.width - QYTheme.spacingXxl
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            text: root.model.snippet
            color: QYTheme.textPrimary
            font.family: QYTheme.monospacedFamily
            font.pixelSize: QYTheme.fontSizeCaption
            font.weight: Font.Medium
        }
    }
    Text {
        visible: root.model.note !== ""
        width: root.width
        text: root.model.note
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
    }
}
