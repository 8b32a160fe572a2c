import QtQuick
import Quarry

// The lead's own post at the top of the detail pane: who wrote it and when, the monitors that
// caught it, its text, and a button that opens the reply drawer on it at once.
Rectangle {
    id: root
    objectName: "inbox.detail.source"
    required property var detail
    property string replyTitle
    signal reply()

    implicitHeight: column.implicitHeight + QYTheme.spacingXxxl
    radius: QYTheme.radiusL
    color: QYTheme.background
    border.width: 1
    border.color: QYTheme.border

    Column {
        id: column
        x: QYTheme.spacingL
        y: QYTheme.spacingL
        width: root.width - QYTheme.spacingXxxl
        spacing: QYTheme.spacingS
        Item {
            width: parent.width
            height: Math.max(author.implicitHeight, replyButton.height)
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: QYTheme.spacingXs
                Text {
                    id: author
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.detail.sourceAuthor
                    textFormat: Text.PlainText
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.DemiBold)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.detail.sourceByline
                    textFormat: Text.PlainText
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                }
            }
            QYButton {
                id: replyButton
                objectName: "inbox.detail.source.reply"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                title: root.replyTitle
                glyph: "arrowshape.turn.up.left.fill"
                kind: QYButtonKind.Ghost
                onClicked: root.reply()
            }
        }
        Text {
            width: parent.width
            text: root.detail.sourceText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: QYTheme.textPrimary
            font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.Normal)
        }
        Row {
            id: sourceChips
            visible: root.detail.sourceMonitors.length > 0
            spacing: QYTheme.spacingXs
            Repeater {
                model: root.detail.sourceMonitors
                ChipLabel {
                    required property string modelData
                    icon: "square.grid.2x2"
                    text: modelData
                    // An even share of the line each.
                    maxWidth: Math.max(QYTheme.blockXs, (sourceChips.parent.width - sourceChips.spacing
                        * (root.detail.sourceMonitors.length - 1))
                        / root.detail.sourceMonitors.length)
                }
            }
        }
    }
}
