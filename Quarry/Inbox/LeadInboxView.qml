pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The "Lead Inbox" tab: the 460 wide list column (header, bulk bar, rows or the empty state)
// beside the selected lead's detail, with the undo toast floating at the bottom. In a narrow
// window the two stack: the list across the tab, and a lead opened from it in its place with
// Back above it. Each showing reloads the inbox.
Item {
    id: root
    objectName: "inbox"
    required property LeadInboxViewModel model
    // The reply drawer, handed to the detail pane.
    required property var reply
    readonly property var t: model.texts

    Component.onCompleted: if (root.model.screenShown) root.model.screenShown()

    readonly property bool compact: root.Window.width > 0 && root.Window.width < QYTheme.compactWidth
    // Narrow only: the person opened a lead, which then shows instead of the list. The model
    // keeps a lead selected at all times, so the choice to look at it is the view's.
    property bool leadOpen: false
    readonly property bool showsDetail: !root.compact || (root.leadOpen && detailSide.shownLeadId !== "")
    readonly property bool showsList: !root.compact || !root.showsDetail
    function openLead(leadId) { root.model.select(leadId) }
    // A row's click or Return, or a notice that opens a lead, shows it in place of the list.
    Connections {
        target: root.model
        function onLeadChosen() {
            if (!root.compact) return;
            root.leadOpen = true;
            Qt.callLater(() => back.forceActiveFocus(Qt.TabFocusReason));
        }
    }
    // The inbox's search, from the list or from a lead shown in its place.
    Shortcut {
        sequence: "Ctrl+F"
        onActivated: {
            root.leadOpen = false;
            Qt.callLater(() => header.focusSearch());
        }
    }
    function keepKeyboard() {
        const item = root.Window.activeFocusItem;
        if (item && item !== root.Window.contentItem && item.visible) return;
        if (toast.shown)
            toast.focusUndo();
        else if (root.showsList)
            header.focusSearch();
    }
    function backToList() {
        root.leadOpen = false;
        Qt.callLater(() => list.forceActiveFocus(Qt.TabFocusReason));
    }
    // A stacked lead archived or unarchived leaves the list shown: the list comes back with the
    // focus on the row where it stood, not on the next lead's detail.
    function leaveMovedLead(leadId) {
        if (!root.compact) return;
        const at = Math.max(0, root.model.rows.rowOfLead(leadId));
        root.leadOpen = false;
        Qt.callLater(() => {
            list.currentIndex = Math.min(at, list.count - 1);
            list.forceActiveFocus(Qt.TabFocusReason);
        });
    }

    Rectangle { anchors.fill: parent; color: QYTheme.canvas }

    Item {
        id: listColumn
        objectName: "inbox.list"
        visible: root.showsList
        width: root.compact ? parent.width : QYTheme.inboxListWidth
        height: parent.height

        LeadInboxHeader {
            id: header
            width: parent.width
            model: root.model
        }
        Rectangle { id: headerRule; y: header.height; width: parent.width; height: 1; color: QYTheme.border }

        BulkActionBar {
            id: bulkBar
            y: headerRule.y + 1
            visible: root.model.selectionCount > 0
            width: parent.width
            height: visible ? implicitHeight : 0
            model: root.model
        }
        Rectangle {
            id: bulkRule
            y: bulkBar.y + bulkBar.height
            visible: bulkBar.visible
            width: parent.width
            height: visible ? 1 : 0
            color: QYTheme.border
        }

        // Why the latest action did not save; its rows show what the store holds again.
        Rectangle {
            id: actionError
            objectName: "inbox.actionError"
            readonly property string message: root.model.actionError || ""
            y: bulkRule.y + bulkRule.height
            visible: message !== ""
            width: parent.width
            height: visible ? actionErrorText.implicitHeight + QYTheme.spacingXxl : 0
            color: QYTheme.surface
            QYSymbol {
                x: QYTheme.spacingXl
                y: QYTheme.spacingM
                name: "exclamationmark.triangle.fill"
                size: QYTheme.fontSizeSmall
                color: QYTheme.warn
            }
            Text {
                id: actionErrorText
                objectName: "inbox.actionError.message"
                x: QYTheme.sizeXxl - 1
                y: QYTheme.spacingM
                width: parent.width - x - QYTheme.blockXs
                text: actionError.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: QYTheme.textPrimary
                font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
            }
            CloseButton {
                objectName: "inbox.actionError.dismiss"
                anchors.right: parent.right
                anchors.rightMargin: QYTheme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                onClicked: root.model.dismissActionError()
            }
        }

        ListView {
            id: list
            objectName: "inbox.rows"
            y: actionError.y + actionError.height
            width: parent.width
            height: parent.height - y
            visible: !root.model.isEmpty && !root.model.loading
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { id: listBar; policy: ScrollBar.AlwaysOn }
            model: root.model.rows
            // One Tab stop: the arrows, Home, End and the page keys move through the leads;
            // Return opens one, Space checks it, E archives and U unarchives it (listed under F1).
            activeFocusOnTab: true
            keyNavigationEnabled: true
            highlightMoveDuration: 0
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Leads")
            Accessible.description: list.currentItem && list.currentItem.loaded
                ? list.currentItem.author + ": " + list.currentItem.text : ""
            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
            // The last lead archived (or unarchived) from the keyboard empties the list: the
            // keyboard goes on to the Undo offered, else the search, instead of nowhere.
            onVisibleChanged: if (!visible) Qt.callLater(root.keepKeyboard)
            readonly property int pageRows: Math.max(1, Math.floor(height / 96))
            Keys.onPressed: event => {
                if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) return;
                const row = list.currentItem;
                const id = row && row.loaded ? row.leadId : "";
                switch (event.key) {
                case Qt.Key_Home: list.currentIndex = 0; break;
                case Qt.Key_End: list.currentIndex = list.count - 1; break;
                case Qt.Key_PageDown:
                    list.currentIndex = Math.min(list.count - 1, list.currentIndex + pageRows); break;
                case Qt.Key_PageUp:
                    list.currentIndex = Math.max(0, list.currentIndex - pageRows); break;
                case Qt.Key_Return: case Qt.Key_Enter: if (id) root.openLead(id); break;
                case Qt.Key_Space: if (id) root.model.toggleSelection(id); break;
                case Qt.Key_E: if (id && !row.archived) root.model.archiveLead(id); break;
                case Qt.Key_U: if (id && row.archived) root.model.unarchiveLead(id); break;
                default: return;
                }
                event.accepted = true;
            }
            delegate: Column {
                id: entry
                objectName: "inbox.entry." + entry.leadId
                // The list's current lead holds the focus while the list has it.
                Accessible.role: Accessible.ListItem
                // Parts the lead lacks (a post with no time has no age) are left out.
                Accessible.name: entry.loaded
                    ? [entry.author, entry.age].filter(part => part !== "").join(", ") + ": " + entry.text : ""
                Accessible.selectable: true
                Accessible.selected: entry.selected
                // One per role of the inbox's rows.
                required property string leadId
                required property bool loaded
                required property string author
                required property string handle
                required property string age
                required property string text
                required property list<string> monitorChips
                required property string replyChip
                required property string replyState
                required property bool replied
                required property string lastContactLine
                required property var tagPills
                required property bool archived
                required property bool checked
                required property bool selected
                width: list.width
                // A row whose batch has not arrived keeps its place until it does.
                Rectangle {
                    objectName: "inbox.placeholder." + entry.leadId
                    visible: !entry.loaded
                    width: parent.width - listBar.width
                    height: visible ? QYTheme.inboxPlaceholderHeight : 0
                    color: "transparent"
                }
                LeadRow {
                    objectName: "inbox.row." + entry.leadId
                    visible: entry.loaded
                    height: visible ? implicitHeight : 0
                    // Clear of the scroll bar.
                    width: parent.width - listBar.width
                    author: entry.author
                    handle: entry.handle
                    age: entry.age
                    text: entry.text
                    monitorChips: entry.monitorChips
                    replyChip: entry.replyChip
                    replyState: entry.replyState
                    replied: entry.replied
                    lastContactLine: entry.lastContactLine
                    tagPills: entry.tagPills
                    archived: entry.archived
                    checked: entry.checked
                    selected: entry.selected
                    archivedText: root.t.archived
                    onToggleCheck: root.model.toggleSelection(entry.leadId)
                    onTap: root.openLead(entry.leadId)
                }
                Rectangle { width: parent.width; height: 1; color: QYTheme.border }
            }
        }

        StateMessage {
            objectName: "inbox.loading"
            visible: root.model.loading
            y: list.y + Math.max(0, (list.height - height) / 2)
            width: parent.width
            height: implicitHeight
            icon: "hourglass"
            title: root.t.loading
        }

        StateMessage {
            objectName: "inbox.empty"
            visible: root.model.isEmpty
            y: list.y + Math.max(0, (list.height - height) / 2)
            width: parent.width
            height: implicitHeight
            icon: "star"
            title: root.model.emptyTitle
            detail: root.model.emptyMessage
        }
    }

    Rectangle {
        visible: !root.compact
        x: listColumn.width
        width: 1
        height: parent.height
        color: QYTheme.border
    }

    Item {
        id: detailSide
        visible: root.showsDetail
        x: root.compact ? 0 : listColumn.width + 1
        width: parent.width - x
        height: parent.height
        // Escape from the stacked lead goes back to the list, as Back does.
        Keys.onEscapePressed: event => {
            event.accepted = root.compact;
            if (root.compact) root.backToList();
        }

        // Back to the list, above a lead that shows in its place.
        Item {
            id: backBar
            visible: root.compact
            width: parent.width
            height: visible ? QYTheme.blockXs : 0
            Row {
                id: backRow
                x: QYTheme.spacingXl
                anchors.verticalCenter: parent.verticalCenter
                spacing: QYTheme.spacingXs
                QYSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.left"
                    size: QYTheme.fontSizeBody
                    color: QYTheme.accent
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Leads")
                    color: QYTheme.accent
                    font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Medium)
                }
            }
            QYPressArea {
                id: back
                objectName: "inbox.back"
                anchors.fill: undefined
                x: QYTheme.spacingS
                width: backRow.width + QYTheme.spacingXl
                height: parent.height
                name: qsTr("Back to leads")
                onClicked: root.backToList()
            }
            Rectangle { y: parent.height - 1; width: parent.width; height: 1; color: QYTheme.border }
        }

        // One pane per lead: another lead builds a fresh one, a changed lead keeps its pane.
        readonly property string shownLeadId: root.model.detail.leadId || ""
        Repeater {
            model: detailSide.shownLeadId !== "" ? [detailSide.shownLeadId] : []
            LeadDetail {
                required property string modelData
                y: backBar.height
                width: detailSide.width
                height: detailSide.height - backBar.height
                model: root.model
                reply: root.reply
                onArchiveToggled: leadId => root.leaveMovedLead(leadId)
            }
        }
        StateMessage {
            objectName: "inbox.noSelection"
            visible: detailSide.shownLeadId === ""
            width: parent.width
            height: implicitHeight
            y: Math.max(0, (parent.height - height) / 2)
            icon: "sidebar.right"
            title: root.t.selectLead
        }
    }

    UndoToast {
        id: toast
        readonly property bool shown: root.model.hasUndo
        anchors.horizontalCenter: parent.horizontalCenter
        y: shown ? root.height - height - QYTheme.spacingXl : root.height + QYTheme.spacingM
        opacity: shown ? 1 : 0
        visible: opacity > 0
        label: root.model.undoLabel
        undoTitle: root.t.undo
        onUndo: root.model.undoArchive()
        onDismiss: root.model.dismissUndo()
        Behavior on y {
            enabled: !QYTheme.reduceMotion
            NumberAnimation { duration: QYTheme.slideDuration; easing.type: Easing.InOutQuad }
        }
        Behavior on opacity {
            enabled: !QYTheme.reduceMotion
            NumberAnimation { duration: QYTheme.slideDuration; easing.type: Easing.InOutQuad }
        }
    }
}
