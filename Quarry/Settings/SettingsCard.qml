import QtQuick
import Quarry

// The settings list's card: its content inset 8 on a rounded background with a thin outline,
// as wide as the list.
Rectangle {
    id: root
    default property alias content: column.data
    implicitHeight: column.implicitHeight + QYTheme.spacingXxl
    radius: QYTheme.radiusL
    color: QYTheme.background
    border.width: 1
    border.color: QYTheme.border

    Column {
        id: column
        x: QYTheme.spacingM
        y: QYTheme.spacingM
        width: root.width - QYTheme.spacingXxl
        spacing: QYTheme.spacingS
    }
}
