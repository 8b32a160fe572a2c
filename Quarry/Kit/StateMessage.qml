import QtQuick
import Quarry

// What a screen shows in place of its content: a large symbol, a title, an optional detail that
// wraps within 460, and an optional action button, centred in the width given.
Item {
    id: root
    objectName: "stateMessage"
    property string icon
    property string title
    // Absent (undefined or null) for none.
    property var detail
    property var actionTitle
    property string actionIcon
    property int actionKind: QYButtonKind.Secondary
    signal action()

    readonly property bool hasDetail: detail !== undefined && detail !== null
    readonly property bool hasAction: actionTitle !== undefined && actionTitle !== null

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight + 2 * QYTheme.blockXl

    Column {
        id: column
        y: QYTheme.blockXl
        width: parent.width
        spacing: QYTheme.spacingL

        QYSymbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.icon
            size: QYTheme.fontSizeHero
            color: QYTheme.textTertiary
        }
        Text {
            width: Math.min(implicitWidth, column.width)
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: QYTheme.textSecondary
            font: QYTheme.bodyFont
        }
        Text {
            visible: root.hasDetail
            width: Math.min(implicitWidth, QYTheme.messageWidth, column.width)
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.hasDetail ? root.detail : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: QYTheme.textTertiary
            font: QYTheme.captionFont
        }
        Item {
            visible: root.hasAction
            anchors.horizontalCenter: parent.horizontalCenter
            width: button.width
            height: button.height + QYTheme.spacingXxs

            QYButton {
                id: button
                objectName: root.objectName + ".action"
                y: QYTheme.spacingXxs
                title: root.hasAction ? root.actionTitle : ""
                glyph: root.actionIcon
                kind: root.actionKind
                onClicked: root.action()
            }
        }
    }
}
