import QtQuick
import Quarry

// The settings list's card: its content inset 8 on a rounded background with a thin outline,
// as wide as the list.
Rectangle {
    id: root
    default property alias content: column.data
    implicitHeight: column.implicitHeight + 16
    radius: QYTheme.radiusL
    color: QYTheme.background
    border.width: 1
    border.color: QYTheme.border

    Column {
        id: column
        x: 8
        y: 8
        width: root.width - 16
        spacing: QYTheme.spacingS
    }
}
