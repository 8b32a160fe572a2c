import QtQuick
import Quarry

// The Monitors tab: the sidebar of saved monitors beside the main column.
Item {
    id: root
    objectName: "monitorsView"
    required property var sidebar
    // The gear: the selected monitor's id; "New monitor": an empty id.
    signal openEditor(string monitorId)

    Rectangle {
        id: side
        objectName: "monitors.sidebar"
        width: 288
        height: parent.height
        color: QYTheme.background

        Column {
            x: 8
            y: 28
            width: parent.width - 16
            spacing: 6

            Item {
                width: parent.width
                height: 28
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "MONITORS"
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(12, Font.DemiBold)
                }
            }

            Repeater {
                model: root.sidebar.rows
                delegate: MonitorSidebarRow {
                    required property var modelData
                    required property int index
                    objectName: index === 0 ? "monitors.sidebar.all"
                                            : "monitors.sidebar." + modelData.monitorId
                    width: parent.width
                    row: modelData
                    onClicked: root.sidebar.select(modelData.monitorId)
                }
            }
        }
    }
    Rectangle {
        x: side.width
        width: 1
        height: parent.height
        color: QYTheme.border
    }
}
