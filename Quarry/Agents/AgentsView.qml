import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The agents tab: why to hand Quarry to an AI agent, the agent picker, the one-click connect or
// the set-up text, first prompts, and the raw connection.
Item {
    id: root
    objectName: "agents"
    required property var model
    readonly property var t: model.texts

    Component.onCompleted: if (root.model.appeared) root.model.appeared()

    Rectangle { anchors.fill: parent; color: QYTheme.canvas }

    Flickable {
        id: scroller
        Keys.onPressed: event => follow.key(event)
        QYFollowFocus {
            id: follow
            flickable: scroller
        }
        anchors.fill: parent
        contentHeight: column.implicitHeight + QYTheme.sizeL
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

        Column {
            id: column
            width: Math.min(QYTheme.readingWidth, scroller.width - QYTheme.sizeL)
            x: (scroller.width - width) / 2
            y: QYTheme.spacingXl
            spacing: QYTheme.spacingXl

            Row {
                spacing: QYTheme.spacingM
                Item {
                    width: QYTheme.blockXxxl
                    height: QYTheme.blockXxxl
                    QYBrandMark { anchors.centerIn: parent; height: QYTheme.blockXxl; ring: "pulse" }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.t.title
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeHero, Font.Bold)
                }
            }
            Text {
                width: parent.width
                text: root.t.intro
                wrapMode: Text.Wrap
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
            }
            Text {
                text: root.t.agents
                color: QYTheme.textTertiary
                font.family: QYTheme.monospacedFamily
                font.pixelSize: QYTheme.fontSizeMini
                font.weight: Font.DemiBold
            }

            Column {
                width: parent.width
                spacing: QYTheme.spacingS
                Text {
                    text: root.t.pick
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
                }
                Item {
                    width: parent.width
                    height: tabs.height
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: QYTheme.border
                    }
                    Row {
                        id: tabs
                        spacing: QYTheme.spacingL
                        Repeater {
                            model: root.model.tabs
                            delegate: Item {
                                id: tab
                                required property var modelData
                                readonly property bool checked: modelData.value === root.model.tool
                                objectName: "agents.tab." + modelData.value
                                width: label.implicitWidth
                                height: label.implicitHeight + QYTheme.spacingS
                                Text {
                                    id: label
                                    text: tab.modelData.title
                                    color: tab.checked ? QYTheme.textPrimary : QYTheme.textTertiary
                                    font: QYTheme.systemFont(QYTheme.fontSizeSmall, tab.checked ? Font.DemiBold
                                                                             : Font.Medium)
                                }
                                Rectangle {
                                    anchors.bottom: parent.bottom
                                    width: parent.width
                                    height: QYTheme.strokeWidth
                                    color: tab.checked ? QYTheme.accent : "transparent"
                                }
                                QYPressArea {
                                    name: tab.modelData.title
                                    role: Accessible.PageTab
                                    Accessible.selected: tab.checked
                                    anchors.fill: parent
                                    onClicked: root.model.selectTool(tab.modelData.value)
                                }
                            }
                        }
                    }
                }
            }

            Column {
                width: parent.width
                spacing: QYTheme.spacingS
                StepHeader {
                    visible: !root.model.connected
                    number: 1
                    title: root.model.stepTitle
                }
                Rectangle {
                    objectName: "agents.connect"
                    visible: root.model.oneClick && !root.model.connected
                    width: parent.width
                    height: QYTheme.blockXsPlus
                    radius: QYTheme.radiusM
                    color: QYTheme.accent
                    Row {
                        x: QYTheme.spacingL
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: QYTheme.spacingS
                        QYSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "bolt.fill"
                            size: QYTheme.fontSizeSmall
                            bold: true
                            color: QYTheme.white
                        }
                        Text {
                            text: root.model.connectTitle
                            color: QYTheme.white
                            font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
                        }
                    }
                    QYPressArea {
                        id: connectArea
                        name: root.model.connectTitle
                        anchors.fill: parent
                        onClicked: root.model.connectTool()
                    }
                }
                Row {
                    visible: root.model.oneClick && !root.model.connected
                    width: parent.width
                    spacing: QYTheme.spacingXs
                    QYSymbol {
                        visible: root.model.captionWarns
                        name: "exclamationmark.triangle.fill"
                        size: QYTheme.fontSizeCaption
                        bold: true
                        color: QYTheme.warn
                    }
                    Text {
                        objectName: "agents.caption"
                        width: parent.width - QYTheme.spacingXxl
                        text: root.model.caption
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: root.model.captionWarns ? QYTheme.textSecondary
                                                       : QYTheme.textTertiary
                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                    }
                }
                Rectangle {
                    id: connectedCard
                    objectName: "agents.connected"
                    visible: root.model.connected
                    width: parent.width
                    height: connectedRow.implicitHeight + QYTheme.spacingXxl
                    radius: QYTheme.radiusL
                    color: QYTheme.successSoft
                    border.width: 1
                    border.color: Qt.rgba(QYTheme.success.r, QYTheme.success.g,
                                          QYTheme.success.b, 0.35)
                    Row {
                        id: connectedRow
                        x: QYTheme.spacingM
                        y: QYTheme.spacingM
                        spacing: QYTheme.spacingM
                        QYSymbol {
                            name: "checkmark.circle.fill"
                            size: QYTheme.fontSizeDisplay
                            bold: true
                            color: QYTheme.success
                        }
                        Column {
                            // Inside the card: the symbol's 20 and the gaps' 8 on each side.
                            width: connectedCard.width - QYTheme.spacingXxl - QYTheme.spacingXxxl - QYTheme.spacingM
                            spacing: QYTheme.spacingXs
                            Text {
                                objectName: "agents.connected.title"
                                text: root.model.connectedTitle
                                color: QYTheme.success
                                font: QYTheme.systemFont(QYTheme.fontSizeBody, Font.DemiBold)
                            }
                            Text {
                                objectName: "agents.connected.detail"
                                width: parent.width
                                text: root.model.connectedDetail
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: QYTheme.textSecondary
                                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                            }
                        }
                    }
                }
                Item {
                    objectName: "agents.again"
                    visible: root.model.connected
                    x: QYTheme.spacingXxs
                    width: againRow.implicitWidth
                    height: againRow.implicitHeight
                    Row {
                        id: againRow
                        spacing: QYTheme.spacingXxs
                        QYSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "arrow.clockwise"
                            size: QYTheme.fontSizeMicro
                            bold: true
                            color: QYTheme.textTertiary
                        }
                        Text {
                            text: root.t.again
                            color: QYTheme.textTertiary
                            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                        }
                    }
                    QYPressArea {
                        name: root.t.again
                        anchors.fill: parent
                        onClicked: root.model.connectTool()
                        // Connected, the button that did it hides: the keyboard goes on to this.
                        onVisibleChanged: if (visible && connectArea.activeFocus)
                                              forceActiveFocus(Qt.OtherFocusReason)
                    }
                }
                QYDisclosure {
                    objectName: "agents.manual"
                    visible: root.model.oneClick
                    width: parent.width
                    title: root.t.manual
                    isOpen: root.model.showManual
                    onIsOpenChanged: if (isOpen !== root.model.showManual) root.model.showManual = isOpen
                    content: Component { CodeBox { width: column.width; model: root.model } }
                }
                CodeBox {
                    visible: !root.model.oneClick
                    width: parent.width
                    model: root.model
                }
            }

            Column {
                width: parent.width
                spacing: QYTheme.spacingS
                StepHeader { number: 2; title: root.t.step2 }
                Column {
                    width: parent.width
                    spacing: QYTheme.spacingXs
                    Repeater {
                        model: root.t.prompts
                        delegate: Rectangle {
                            required property string modelData
                            width: column.width
                            height: promptRow.implicitHeight + QYTheme.spacingXl
                            radius: QYTheme.radiusM
                            color: QYTheme.background
                            Row {
                                id: promptRow
                                x: QYTheme.spacingS
                                y: QYTheme.spacingS
                                spacing: QYTheme.spacingS
                                Text {
                                    text: ">"
                                    color: QYTheme.accent
                                    font.family: QYTheme.monospacedFamily
                                    font.pixelSize: QYTheme.fontSizeCaption
                                    font.bold: true
                                }
                                Text {
                                    text: modelData
                                    color: QYTheme.textSecondary
                                    font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                                }
                            }
                        }
                    }
                }
            }
            Text {
                width: parent.width
                text: root.t.capabilities
                wrapMode: Text.Wrap
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
            }
            Column {
                width: parent.width
                spacing: QYTheme.spacingXs
                Row {
                    spacing: QYTheme.spacingS
                    QYSymbol { name: "lock.shield"; size: QYTheme.fontSizeCaption; color: QYTheme.accent }
                    Text {
                        text: root.t.local
                        color: QYTheme.textSecondary
                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                    }
                }
                Text {
                    objectName: "agents.rawToggle"
                    text: root.model.rawToggleTitle
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                    QYPressArea { name: root.model.rawToggleTitle; onClicked: root.model.toggleRaw() }
                }
                Text {
                    visible: root.model.showRaw
                    width: parent.width
                    text: root.t.raw
                    wrapMode: Text.Wrap
                    color: QYTheme.textTertiary
                    font.family: QYTheme.monospacedFamily
                    font.pixelSize: QYTheme.fontSizeMini
                    font.weight: Font.Medium
                }
            }
        }
    }
}
