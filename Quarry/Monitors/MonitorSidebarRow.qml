import QtQuick
import Quarry

// One entry of the Monitors sidebar: the status dot, title and subtitle, and the unseen count
// or a dash. The whole row takes the click. The sidebar is one Tab stop: only its selected row
// takes Tab, the sidebar moves the focus among its rows by the arrows.
QYButtonBase {
    id: root
    required property var row
    // The dump and screen readers see the selection; a press asks for it.
    checkable: true
    checked: row.selected
    onToggled: checked = Qt.binding(() => root.row.selected)
    focusPolicy: row.selected ? Qt.TabFocus : Qt.NoFocus
    hoverEnabled: true
    accessibleRole: Accessible.ListItem
    Accessible.name: root.row.title
    Accessible.description: root.row.subtitle
    QYFocusRing { cornerRadius: QYTheme.controlRadius }

    height: content.implicitHeight + QYTheme.spacingXl

    Rectangle {
        anchors.fill: parent
        radius: QYTheme.controlRadius
        color: root.row.selected ? QYTheme.surfaceHover : "transparent"
    }
    Row {
        id: content
        x: QYTheme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - QYTheme.spacingXl
        spacing: QYTheme.spacingS
        LiveDot {
            anchors.verticalCenter: parent.verticalCenter
            diameter: QYTheme.sizeXxxsPlus
            tone: QYKit.toneNamed(root.row.tone)
        }
        Column {
            id: labels
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - QYTheme.spacingS - QYTheme.spacingS - QYTheme.spacingS - count.width
            spacing: QYTheme.spacingXs
            Text {
                id: title
                objectName: root.objectName + ".title"
                width: parent.width
                text: root.row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: root.row.selected ? QYTheme.textPrimary : QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Medium)
            }
            Text {
                objectName: root.objectName + ".subtitle"
                width: parent.width
                text: root.row.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
            }
        }
        Text {
            id: count
            objectName: root.objectName + ".count"
            anchors.verticalCenter: parent.verticalCenter
            text: root.row.countText
            color: root.row.counted ? QYTheme.accent : QYTheme.textTertiary
            font.family: QYTheme.monospacedFamily
            font.pixelSize: QYTheme.fontSizeMini
            font.weight: Font.DemiBold
        }
    }
    // A name cut at its end is shown whole.
    QYToolTip {
        objectName: root.objectName + ".help"
        visible: root.hovered && title.truncated
        text: root.row.title
    }
}
