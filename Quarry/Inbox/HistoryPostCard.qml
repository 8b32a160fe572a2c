import QtQuick
import Quarry

// Another starred post of the same account: its age, whether it was archived or replied to,
// its text, and its archive note.
Rectangle {
    id: root
    objectName: "historyPostCard"
    required property var entry
    property var t

    implicitHeight: column.implicitHeight + QYTheme.spacingXl
    radius: QYTheme.radiusM
    color: QYTheme.background
    border.width: 0.5
    border.color: QYTheme.border

    Column {
        id: column
        x: QYTheme.spacingS
        y: QYTheme.spacingS
        width: root.width - QYTheme.spacingXl
        spacing: QYTheme.spacingXs
        Item {
            width: parent.width
            height: Math.max(age.implicitHeight, badges.implicitHeight)
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: QYTheme.spacingXs
                QYSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "star.fill"
                    size: QYTheme.fontSizeMicro
                    color: QYTheme.warn
                }
                Text {
                    id: age
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.entry.age
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                }
            }
            Row {
                id: badges
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: QYTheme.spacingXs
                Item {
                    visible: root.entry.archived
                    width: archived.implicitWidth + QYTheme.spacingXl
                    height: archived.implicitHeight + QYTheme.spacingXs
                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        color: QYTheme.surfaceHover
                    }
                    Text {
                        id: archived
                        anchors.centerIn: parent
                        text: root.t.archived
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(QYTheme.fontSizeMicro, Font.DemiBold)
                    }
                }
                Text {
                    visible: root.entry.replied
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.t.replied
                    color: QYTheme.accent
                    font: QYTheme.systemFont(QYTheme.fontSizeMicro, Font.Medium)
                }
            }
        }
        Text {
            width: parent.width
            text: root.entry.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: QYTheme.textSecondary
            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
        }
        Text {
            visible: root.entry.archiveNote !== ""
            width: parent.width
            text: root.entry.archiveNote
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: QYTheme.textTertiary
            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
        }
    }
}
