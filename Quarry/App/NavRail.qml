import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quarry

// The rail at the window's left edge: the brand mark (to the agents tab), the four tabs, and the
// settings gear at the bottom.
Rectangle {
    id: root
    objectName: "navRail"
    // The selected tab, an `AppShellModel.Tab`.
    property int tab
    property var items: []
    required property var texts
    signal select(int tab)
    signal openSettings()
    signal openAgents()

    width: QYTheme.blockXl
    color: QYTheme.background

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: QYTheme.spacingM

        Item { width: 1; height: QYTheme.spacingXxl }

        Item {
            objectName: "navRail.agents"
            width: QYTheme.railButtonSize
            height: QYTheme.sizeXl
            anchors.horizontalCenter: parent.horizontalCenter
            QYBrandMark {
                anchors.centerIn: parent
                height: QYTheme.sizeMPlus
                ring: "pulse"
            }
            QYPressArea {
                name: root.texts.brandHelp
                objectName: "navRail.agents.button"
                id: brandArea
                anchors.fill: parent
                onClicked: root.openAgents()
            }
            QYToolTip {
                objectName: "navRail.agents.help"
                side: "right"
                visible: brandArea.hovered
                text: root.texts.brandHelp
            }
        }

        Item {
            width: QYTheme.sizeL
            height: QYTheme.sizeXxs - 1
            anchors.horizontalCenter: parent.horizontalCenter
            Rectangle { y: QYTheme.spacingXxs; width: QYTheme.sizeL; height: 1; color: QYTheme.border }
        }

        Repeater {
            model: root.items
            delegate: NavRailButton {
                required property var modelData
                anchors.horizontalCenter: parent.horizontalCenter
                objectName: "navRail." + modelData.name
                symbol: modelData.symbol
                tooltip: modelData.tooltip
                selected: root.tab === modelData.tab
                onClicked: root.select(modelData.tab)
            }
        }
    }

    QYButtonBase {
        id: gear
        objectName: "navRail.settings"
        hoverEnabled: true
        Accessible.name: root.texts.settingsHelp
        onClicked: root.openSettings()
        QYFocusRing { cornerRadius: QYTheme.controlRadius }
        width: QYTheme.railButtonSize
        height: QYTheme.railButtonSize
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: QYTheme.spacingM
        QYSymbol {
            anchors.centerIn: parent
            name: "gearshape"
            size: QYTheme.fontSizeHeading
            color: QYTheme.textTertiary
        }
        QYToolTip {
            objectName: "navRail.settings.help"
            side: "right"
            visible: gear.hovered
            text: root.texts.settingsHelp
        }
    }
}
