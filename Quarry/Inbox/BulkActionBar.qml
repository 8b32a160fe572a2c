import QtQuick
import Quarry

// What acts on every checked lead: their count, one seed tag as their tag, archive, and a
// button that unchecks them all.
Rectangle {
    id: root
    objectName: "inbox.bulkBar"
    required property LeadInboxViewModel model
    readonly property var t: model.texts

    implicitHeight: QYTheme.blockXxsPlus
    color: QYTheme.background

    Text {
        objectName: "inbox.bulkBar.count"
        x: QYTheme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        text: root.model.selectionLabel
        color: QYTheme.textPrimary
        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.DemiBold)
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: QYTheme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        spacing: QYTheme.spacingS
        FilterMenu {
            objectName: "inbox.bulkBar.tag"
            anchors.verticalCenter: parent.verticalCenter
            entries: root.model.seedLeadTags.map(t => ({"value": t, "label": t}))
            face: QYButton {
                title: root.t.tag
                glyph: "tag"
                kind: QYButtonKind.Secondary
            }
            onChosen: value => root.model.addTagToSelection(value)
        }
        QYButton {
            objectName: "inbox.bulkBar.archive"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.model.stateFilter !== LeadInboxViewModel.Archived
            title: root.t.archive
            glyph: "archivebox"
            kind: QYButtonKind.Secondary
            onClicked: root.model.archiveSelection()
        }
        // In the Archived tab the checked leads go back instead.
        QYButton {
            objectName: "inbox.bulkBar.unarchive"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.model.stateFilter === LeadInboxViewModel.Archived
            title: root.t.unarchive
            glyph: "archivebox"
            kind: QYButtonKind.Secondary
            onClicked: root.model.unarchiveSelection()
        }
        Item {
            objectName: "inbox.bulkBar.cancel"
            anchors.verticalCenter: parent.verticalCenter
            width: QYTheme.sizeL
            height: QYTheme.sizeL
            QYSymbol {
                anchors.centerIn: parent
                name: "xmark"
                size: QYTheme.fontSizeMini
                bold: true
                color: QYTheme.textTertiary
            }
            QYPressArea {
                name: qsTr("Clear selection")
                onClicked: root.model.clearSelection()
            }
        }
    }
}
