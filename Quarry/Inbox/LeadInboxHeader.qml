pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The top of the inbox's list column: the title and Refresh, the search field, the state
// switch, the five filter menus with "Select all", and the count line. Every filter change
// writes the model's field and reloads.
Item {
    id: root
    objectName: "inbox.header"
    required property LeadInboxViewModel model
    readonly property var t: model.texts

    // Ctrl+F, which the inbox's view takes so that it works while a lead hides the list.
    function focusSearch() { search.forceActiveFocus(Qt.ShortcutFocusReason) }
    function setFilter(name, value) {
        root.model[name] = value;
        root.model.reload();
    }

    implicitHeight: column.implicitHeight + QYTheme.spacingXxl

    Column {
        id: column
        x: QYTheme.spacingL
        y: QYTheme.spacingM
        width: root.width - QYTheme.spacingXxxl
        spacing: QYTheme.spacingS

        Item {
            width: parent.width
            height: QYTheme.sizeXlPlus
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.t.title
                color: QYTheme.textPrimary
                font: QYTheme.systemFont(QYTheme.fontSizeScreenTitle, Font.DemiBold)
            }
            Item {
                objectName: "inbox.export"
                anchors.right: parent.right
                anchors.rightMargin: 32
                width: QYTheme.sizeXlPlus
                height: QYTheme.sizeXlPlus
                QYSymbol {
                    anchors.centerIn: parent
                    name: "arrow.down.circle"
                    size: QYTheme.fontSizeSmall
                    color: exportRow.visible ? QYTheme.accent : QYTheme.textTertiary
                }
                QYPressArea {
                    name: root.t.exportCSV
                    id: exportArea
                    anchors.fill: parent
                    onClicked: {
                        exportRow.visible = !exportRow.visible;
                        if (exportRow.visible) exportPath.forceActiveFocus(Qt.TabFocusReason);
                    }
                }
                QYToolTip {
                    objectName: "inbox.export.help"
                    side: "below"
                    visible: exportArea.hovered
                    delay: QYTheme.toolTipDelay
                    text: root.t.exportCSV
                }
            }
            Item {
                objectName: "inbox.refresh"
                anchors.right: parent.right
                width: QYTheme.sizeXlPlus
                height: QYTheme.sizeXlPlus
                QYSymbol {
                    anchors.centerIn: parent
                    name: "arrow.clockwise"
                    size: QYTheme.fontSizeSmall
                    color: QYTheme.textTertiary
                }
                QYPressArea {
                    name: root.t.refresh
                    id: refreshArea
                    anchors.fill: parent
                    onClicked: root.model.reload()
                }
                QYToolTip {
                    objectName: "inbox.refresh.help"
                    side: "below"
                    visible: refreshArea.hovered
                    delay: QYTheme.toolTipDelay
                    text: root.t.refresh
                }
            }
        }

        Rectangle {
            width: parent.width
            height: QYTheme.sizeXlPlus
            radius: QYTheme.radiusM
            color: QYTheme.surfaceHover
            border.width: 1
            border.color: QYTheme.border
            Row {
                x: QYTheme.spacingS
                width: parent.width - QYTheme.spacingXl
                height: parent.height
                spacing: QYTheme.spacingXs
                QYSymbol {
                    id: glass
                    anchors.verticalCenter: parent.verticalCenter
                    name: "magnifyingglass"
                    size: QYTheme.fontSizeCaption
                    color: QYTheme.textTertiary
                }
                TextField {
                    id: search
                    objectName: "inbox.search"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - glass.width - QYTheme.spacingXs - (clear.visible ? clear.width + QYTheme.spacingXs : 0)
                    height: QYTheme.sizeXl
                    padding: 0
                    placeholderText: root.t.search
                    placeholderTextColor: QYTheme.textTertiary
                    text: root.model.query
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                    background: null
                    Accessible.name: root.t.search
                    // The list follows the words typed once the typing pauses.
                    onTextEdited: {
                        root.model.query = text;
                        searchPause.restart();
                    }
                    onAccepted: {
                        searchPause.stop();
                        root.model.reload();
                    }
                    Timer {
                        id: searchPause
                        interval: QYTheme.typingPause
                        onTriggered: root.model.reload()
                    }
                }
                Item {
                    id: clear
                    objectName: "inbox.search.clear"
                    visible: root.model.query !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    width: QYTheme.sizeS
                    height: QYTheme.sizeS
                    QYSymbol {
                        anchors.centerIn: parent
                        name: "xmark.circle.fill"
                        size: QYTheme.fontSizeCaption
                        color: QYTheme.textTertiary
                    }
                    QYPressArea {
                        name: qsTr("Clear search")
                        anchors.fill: parent
                        onClicked: root.setFilter("query", "")
                    }
                }
            }
        }

        QYSegmented {
            id: states
            objectName: "inbox.state"
            options: root.model.stateOptions.map(o => o.label)
            selection: {
                const current = root.model.stateOptions.find(o => o.filter === root.model.stateFilter);
                return current ? current.label : "";
            }
            onSelectionChanged: {
                const chosen = root.model.stateOptions.find(o => o.label === selection);
                if (!chosen || chosen.filter === root.model.stateFilter) return;
                selection = Qt.binding(function () {
                    const current = root.model.stateOptions.find(
                        o => o.filter === root.model.stateFilter);
                    return current ? current.label : "";
                });
                root.setFilter("stateFilter", chosen.filter);
            }
        }

        FlowLayout {
            objectName: "inbox.filters"
            width: parent.width
            spacing: QYTheme.spacingXs
            lineSpacing: 4
            FilterMenu {
                objectName: "inbox.filter.monitor"
                label: root.model.sourceMonitorLabel
                entries: root.model.monitorOptions
                onChosen: value => root.setFilter("sourceMonitorId", value)
            }
            FilterMenu {
                objectName: "inbox.filter.age"
                label: root.model.ageLabel
                entries: root.model.ageOptions
                onPicked: entry => root.setFilter("ageFilter", entry.filter)
            }
            FilterMenu {
                objectName: "inbox.filter.reply"
                label: root.model.replyLabel
                entries: root.model.replyOptions
                onPicked: entry => root.setFilter("replyFilter", entry.filter)
            }
            FilterMenu {
                objectName: "inbox.filter.tag"
                label: root.model.tagLabel
                entries: root.model.tagOptions
                onChosen: value => root.setFilter("tag", value)
            }
            FilterMenu {
                objectName: "inbox.filter.sort"
                label: root.model.sortLabel
                entries: root.model.sortOptions
                onPicked: entry => root.setFilter("sortOrder", entry.filter)
            }
            Item {
                id: selectAll
                objectName: "inbox.selectAll"
                readonly property bool checked: root.model.allSelected
                enabled: !root.model.isEmpty && !root.model.loading
                opacity: enabled ? 1 : 0.45
                implicitWidth: selectAllRow.implicitWidth + QYTheme.sizeSPlus
                implicitHeight: QYTheme.sizeLPlus
                Rectangle {
                    anchors.fill: parent
                    radius: QYTheme.radiusM
                    color: QYTheme.surfaceHover
                    border.width: 1
                    border.color: QYTheme.border
                }
                Row {
                    id: selectAllRow
                    anchors.centerIn: parent
                    spacing: QYTheme.spacingS
                    QYSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: selectAll.checked ? "checkmark.square.fill" : "square"
                        size: QYTheme.fontSizeCaption
                        color: selectAll.checked ? QYTheme.accent : QYTheme.textSecondary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.t.selectAll
                        color: selectAll.checked ? QYTheme.accent : QYTheme.textSecondary
                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                    }
                }
                QYPressArea {
                    name: root.t.selectAll
                    role: Accessible.CheckBox
                    accessibleChecked: selectAll.checked
                    anchors.fill: parent
                    onClicked: root.model.toggleSelectAll()
                }
            }
        }

        // Where the CSV of the listed leads goes, and what the last export said.
        Column {
            id: exportRow
            objectName: "inbox.exportRow"
            visible: false
            width: parent.width
            spacing: QYTheme.spacingXs
            Row {
                width: parent.width
                spacing: QYTheme.spacingS
                TextField {
                    id: exportPath
                    objectName: "inbox.exportPath"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - exportSave.width - exportCancel.width - QYTheme.spacingXl
                    height: QYTheme.sizeXl
                    text: root.model.csvExport.exportPath
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                    selectByMouse: true
                    Accessible.name: root.t.exportPathLabel
                    onTextEdited: root.model.csvExport.exportPath = text
                    onAccepted: root.model.csvExport.exportCSV()
                    Keys.onEscapePressed: exportRow.visible = false
                    background: Rectangle {
                        radius: QYTheme.radiusM
                        color: QYTheme.surfaceHover
                        border.width: 1
                        border.color: exportPath.activeFocus ? QYTheme.accent : QYTheme.border
                    }
                }
                QYButton {
                    id: exportSave
                    objectName: "inbox.exportSave"
                    anchors.verticalCenter: parent.verticalCenter
                    kind: QYButtonKind.Primary
                    title: root.t.exportSave
                    disabled: root.model.csvExport.exporting
                    onClicked: root.model.csvExport.exportCSV()
                }
                QYButton {
                    id: exportCancel
                    objectName: "inbox.exportCancel"
                    anchors.verticalCenter: parent.verticalCenter
                    kind: QYButtonKind.Secondary
                    title: root.t.exportCancel
                    onClicked: exportRow.visible = false
                }
            }
            Text {
                objectName: "inbox.exportMessage"
                visible: text !== ""
                width: parent.width
                text: root.model.csvExport.exportMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: root.model.csvExport.exportFailed ? QYTheme.warn : QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
            }
        }

        Text {
            objectName: "inbox.summary"
            width: parent.width
            text: root.model.headerSummary
            elide: Text.ElideRight
            color: QYTheme.textSecondary
            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
        }
    }
}
