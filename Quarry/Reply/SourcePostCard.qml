import QtQuick
import Quarry

// The post being answered: the author, the handle, the verified seal, the follower count, and
// the whole text.
Rectangle {
    id: root
    objectName: "reply.sourceCard"
    // {"author","handle","verified","followers","text"}
    required property var card

    implicitHeight: column.implicitHeight + QYTheme.spacingXxl
    radius: QYTheme.radiusM
    color: QYTheme.surface

    Column {
        id: column
        x: QYTheme.spacingM
        y: QYTheme.spacingM
        width: root.width - QYTheme.spacingXxl
        spacing: QYTheme.spacingS
        Row {
            spacing: QYTheme.spacingXs
            Text {
                objectName: "reply.sourceCard.author"
                anchors.verticalCenter: parent.verticalCenter
                text: root.card.author
                textFormat: Text.PlainText
                color: QYTheme.textPrimary
                font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.DemiBold)
            }
            Text {
                objectName: "reply.sourceCard.handle"
                // Without a display name the author is the handle, shown once.
                visible: root.card.handle !== root.card.author
                anchors.verticalCenter: parent.verticalCenter
                text: root.card.handle
                textFormat: Text.PlainText
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
            }
            QYSymbol {
                objectName: "reply.sourceCard.verified"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.card.verified === true
                name: "checkmark.seal.fill"
                size: QYTheme.fontSizeMini
                color: QYTheme.accent
            }
            Text {
                objectName: "reply.sourceCard.followers"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.card.followers !== ""
                text: root.card.followers
                color: QYTheme.textTertiary
                font.family: QYTheme.monospacedFamily
                font.pixelSize: QYTheme.fontSizeMini
            }
        }
        Text {
            objectName: "reply.sourceCard.text"
            width: parent.width
            text: root.card.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: QYTheme.textSecondary
            font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
        }
    }
}
