import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The usage tab: what the monitors cost against what they yielded in the chosen range.
Item {
    id: root
    objectName: "usage"
    required property var model
    readonly property var t: model.texts

    Component.onCompleted: if (root.model.shown) root.model.shown()

    Rectangle { anchors.fill: parent; color: QYTheme.canvas }

    Item {
        id: header
        x: QYTheme.spacingL
        width: parent.width - QYTheme.spacingXxxl
        height: QYTheme.blockXxxl
        Column {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: QYTheme.spacingL
            spacing: QYTheme.spacingXs
            Text {
                text: root.t.title
                color: QYTheme.textPrimary
                font: QYTheme.systemFont(QYTheme.fontSizeScreenTitle, Font.DemiBold)
            }
            Text {
                objectName: "usage.subtitle"
                text: root.model.subtitle
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
            }
        }
        Row {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: QYTheme.spacingL
            spacing: QYTheme.spacingM
            QYDropdown {
                id: range
                objectName: "usage.range"
                width: QYTheme.extentXs
                minWidth: QYTheme.extentXs
                options: root.model.rangeOptions.map(o => o.value)
                label: function (value) {
                    const option = root.model.rangeOptions.find(o => o.value === value)
                    return option ? option.label : ""
                }
                selection: root.model.timeRange
                onSelectionChanged: {
                    if (selection === root.model.timeRange) return
                    const wanted = selection
                    selection = Qt.binding(function () { return root.model.timeRange })
                    root.model.setTimeRange(wanted)
                }
            }
            QYButton {
                objectName: "usage.refresh"
                title: root.t.refresh
                glyph: "arrow.clockwise"
                kind: QYButtonKind.Secondary
                onClicked: root.model.refresh()
            }
        }
    }
    Rectangle { y: header.height; width: parent.width; height: 1; color: QYTheme.border }

    Flickable {
        id: scroller
        Keys.onPressed: event => follow.key(event)
        QYFollowFocus {
            id: follow
            flickable: scroller
        }
        y: header.height + 1
        width: parent.width
        height: parent.height - y
        contentHeight: column.implicitHeight + QYTheme.spacingXxxl
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

        Column {
            id: column
            x: QYTheme.spacingL
            y: QYTheme.spacingL
            width: scroller.width - QYTheme.spacingXxxl
            spacing: QYTheme.spacingL

            Row {
                width: parent.width
                spacing: QYTheme.spacingS
                Repeater {
                    model: root.model.tiles
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        objectName: "usage.tile" + index
                        width: (column.width - QYTheme.sizeSPlus) / QYTheme.spacingXs
                        height: tileColumn.implicitHeight + QYTheme.spacingXxl
                        radius: QYTheme.radiusL
                        color: QYTheme.background
                        border.width: 1
                        border.color: QYTheme.border
                        Column {
                            id: tileColumn
                            x: QYTheme.spacingM
                            y: QYTheme.spacingM
                            spacing: QYTheme.spacingS
                            Text {
                                text: modelData.title
                                color: QYTheme.textTertiary
                                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                            }
                            Text {
                                text: modelData.value
                                color: QYTheme.textPrimary
                                font: QYTheme.systemFont(QYTheme.fontSizeTitle, Font.DemiBold)
                            }
                        }
                    }
                }
            }

            Rectangle {
                objectName: "usage.savings"
                visible: root.model.showSavings
                width: parent.width
                height: Math.max(savingsText.implicitHeight, amount.implicitHeight) + QYTheme.spacingXxl
                radius: QYTheme.radiusL
                color: QYTheme.accentSoft
                border.width: 1
                border.color: Qt.rgba(QYTheme.accent.r, QYTheme.accent.g, QYTheme.accent.b, 0.45)
                QYSymbol {
                    x: QYTheme.spacingM
                    anchors.verticalCenter: parent.verticalCenter
                    name: "checkmark.seal.fill"
                    size: QYTheme.fontSizeDisplay
                    color: QYTheme.accent
                }
                Column {
                    id: savingsText
                    x: QYTheme.blockXxs
                    width: parent.width - QYTheme.blockXxs - QYTheme.spacingS - amount.implicitWidth - QYTheme.spacingM
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: QYTheme.spacingXs
                    Text {
                        text: root.t.savingsTitle
                        color: QYTheme.textPrimary
                        font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
                    }
                    Text {
                        objectName: "usage.savings.sentence"
                        width: parent.width
                        text: root.model.savingsSentence
                        wrapMode: Text.Wrap
                        color: QYTheme.textSecondary
                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                    }
                }
                Text {
                    id: amount
                    objectName: "usage.savings.amount"
                    anchors.right: parent.right
                    anchors.rightMargin: QYTheme.spacingM
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.model.savingsAmount
                    color: QYTheme.accent
                    font: QYTheme.systemFont(QYTheme.fontSizeDisplay, Font.Bold)
                }
            }

            Column {
                objectName: "usage.byMonitor"
                visible: !root.model.isEmpty
                width: parent.width
                spacing: QYTheme.spacingS
                Item {
                    width: parent.width
                    height: QYTheme.sizeS
                    Text {
                        text: root.t.byMonitor
                        color: QYTheme.textSecondary
                        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.DemiBold)
                    }
                    Text {
                        anchors.right: parent.right
                        text: root.t.tapToEdit
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                    }
                }
                Rectangle {
                    width: parent.width
                    height: table.implicitHeight
                    radius: QYTheme.radiusL
                    color: QYTheme.background
                    border.width: 1
                    border.color: QYTheme.border
                    Column {
                        id: table
                        width: parent.width
                        UsageTableRow {
                            width: parent.width
                            header: true
                            cells: root.t.columns
                        }
                        Rectangle { width: parent.width; height: 1; color: QYTheme.border }
                        Repeater {
                            model: root.model.rows
                            delegate: Column {
                                required property var modelData
                                width: table.width
                                UsageTableRow {
                                    objectName: "usage.row." + modelData.monitorId
                                    width: parent.width
                                    cells: [modelData.name, modelData.match, modelData.keywords,
                                            modelData.scanned, modelData.strong,
                                            modelData.estimate, modelData.perLead]
                                    strongAccent: modelData.strongAccent
                                    perLeadKnown: modelData.perLeadKnown
                                    spoken: modelData.spoken
                                    onTapped: root.model.openEditor(modelData.monitorId)
                                }
                                Rectangle {
                                    visible: !modelData.last
                                    width: parent.width
                                    height: 1
                                    color: QYTheme.border
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                objectName: "usage.empty"
                visible: root.model.isEmpty
                width: parent.width
                height: emptyColumn.implicitHeight + QYTheme.spacingXxl
                radius: QYTheme.radiusL
                color: QYTheme.background
                Column {
                    id: emptyColumn
                    x: QYTheme.spacingM
                    y: QYTheme.spacingM
                    width: parent.width - QYTheme.spacingXxl
                    spacing: QYTheme.spacingXs
                    Text {
                        text: root.t.emptyTitle
                        color: QYTheme.textPrimary
                        font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
                    }
                    Text {
                        width: parent.width
                        text: root.t.emptyDetail
                        wrapMode: Text.Wrap
                        color: QYTheme.textSecondary
                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                    }
                }
            }

            Column {
                width: parent.width
                spacing: QYTheme.spacingS
                Text {
                    objectName: "usage.footer"
                    width: parent.width
                    text: root.model.footerNote
                    wrapMode: Text.Wrap
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                }
                Text {
                    objectName: "usage.rangeNote"
                    visible: root.model.rangeNote !== ""
                    width: parent.width
                    text: root.model.rangeNote
                    wrapMode: Text.Wrap
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                }
            }
        }
    }
}
