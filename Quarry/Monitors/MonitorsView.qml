pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarry

// The Monitors tab: the sidebar of saved monitors beside the main column, whose header holds
// the feed controls, the run button and the caught-per-day chart, above the banners and the
// content area (the caught-post feed or a state message). Everything shown comes from `screen`
// and `sidebar`; the editor is asked for through `openEditor`.
Item {
    id: root
    objectName: "monitorsView"
    required property var sidebar
    // What the tab shows and does (MonitorsScreenModel).
    required property var screen
    // The reply drawer a post's reply opens; the screen model holds it too.
    property var reply
    readonly property var texts: screen.texts
    // The sidebar's rows, read once each time they change (each read builds them anew).
    readonly property var sideRows: sidebar.rows
    readonly property var blankRow: ({monitorId: "", title: "", subtitle: "", countText: "",
                                      counted: false, selected: false, tone: "idle"})
    // The editor, for a saved monitor's id or, when empty, for a new monitor.
    signal openEditor(string monitorId)
    // Whether Ctrl+F is this screen's: not while a layer over it holds the keyboard.
    property bool searchKeys: true

    // Ctrl+F takes the feed's search field.
    Shortcut {
        sequence: "Ctrl+F"
        enabled: root.searchKeys && root.visible && !(root.reply && root.reply.isOpen)
        onActivated: root.focusSearch()
    }
    function focusSearch() {
        root.closeSide();
        feedSearch.forceActiveFocus(Qt.ShortcutFocusReason);
        feedSearch.selectAll();
    }

    Component.onCompleted: if (typeof screen.appeared === "function") screen.appeared()
    // The feed is where the focus lands on this screen, when it shows posts.
    function land() {
        if (!feedList.visible || feedList.count === 0) return false;
        feedList.forceActiveFocus(Qt.OtherFocusReason);
        return true;
    }

    // A narrow window folds the sidebar into a drawer over the feed, opened from the header.
    readonly property bool compact: root.Window.width > 0 && root.Window.width < QYTheme.compactWidth
    property bool sideOpen: false
    onCompactChanged: root.sideOpen = false
    function openSide() {
        // Closed, the drawer gives the focus to its button, even after a click that left it.
        sideLayer.previous = sideToggle;
        root.sideOpen = true;
        // After the drawer has taken the keyboard: the selected row is where a person goes next.
        const selected = Math.max(0, root.sideRows.findIndex(row => row.selected));
        Qt.callLater(() => root.focusSidebarRow(selected));
    }
    // Choosing in the drawer is done with it; beside the feed the sidebar stays.
    function closeSide() { root.sideOpen = false }

    function hasBanner(banner) { return root.screen.banners.indexOf(banner) >= 0 }

    // The sidebar's rows are one Tab stop: Up, Down, Home and End move the focus among them,
    // "All" being row 0; Space or Return then selects.
    function sidebarKey(from, key) {
        const to = QYKit.listKeyed(from, key, root.sideRows.length);
        if (to < 0)
            return false;
        root.focusSidebarRow(to);
        return true;
    }
    function focusSidebarRow(to) {
        let row = allRow;
        if (to > 0) {
            monitorList.positionViewAtIndex(to - 1, ListView.Contain);
            row = monitorList.itemAtIndex(to - 1);
        }
        if (row)
            row.forceActiveFocus(Qt.TabFocusReason);
    }

    // Over the feed, a click beside the open drawer closes it.
    Rectangle {
        objectName: "monitors.drawerShade"
        anchors.fill: parent
        z: 1
        visible: root.compact && root.sideOpen
        color: Qt.rgba(0, 0, 0, 0.45)
        MouseArea {
            anchors.fill: parent
            onClicked: root.closeSide()
        }
    }

    // The sidebar, or in a narrow window the drawer that holds it: while open it keeps Tab
    // inside and Escape closes it, the focus going back to its button.
    QYKeyLayer {
        id: sideLayer
        objectName: "monitors.drawer"
        z: 2
        width: side.width + 1
        height: parent.height
        visible: !root.compact || root.sideOpen
        active: root.compact && root.sideOpen
        onCloseRequested: root.closeSide()

        Rectangle {
            id: side
            objectName: "monitors.sidebar"
            width: QYTheme.sidebarWidth
            height: parent.height
            color: QYTheme.background

            Column {
                id: sideColumn
                x: QYTheme.spacingM
                y: QYTheme.sizeXl
                width: parent.width - QYTheme.spacingXxl
                height: parent.height - QYTheme.blockXxs
                spacing: QYTheme.spacingS

                Item {
                    id: sideHeader
                    width: parent.width
                    height: QYTheme.sizeXl
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.texts.sidebarTitle
                        color: QYTheme.textSecondary
                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.DemiBold)
                    }
                    Item {
                        objectName: "monitors.sidebar.new"
                        anchors.right: parent.right
                        width: QYTheme.sizeXl
                        height: QYTheme.sizeXl
                        QYSymbol {
                            anchors.centerIn: parent
                            name: "plus"
                            size: QYTheme.fontSizeSmall
                            color: QYTheme.accent
                        }
                        HoverHandler { id: plusHover }
                        QYToolTip {
                            visible: plusHover.hovered
                            text: root.texts.newMonitor
                        }
                        QYPressArea {
                            name: root.texts.newMonitor
                            anchors.fill: parent
                            onClicked: {
                                root.closeSide();
                                root.openEditor("");
                            }
                        }
                    }
                }

                MonitorSidebarRow {
                    id: allRow
                    objectName: "monitors.sidebar.all"
                    width: parent.width
                    row: root.sideRows[0]
                    onClicked: {
                        root.closeSide();
                        root.sidebar.select("");
                    }
                    Keys.onPressed: event => event.accepted = root.sidebarKey(0, event.key)
                }

                ListView {
                    id: monitorList
                    objectName: "monitors.sidebar.list"
                    width: parent.width
                    height: parent.height - sideHeader.height - allRow.height - footer.height - QYTheme.sizeSPlus
                    clip: true
                    spacing: QYTheme.spacingXs
                    // A count, so that a change of the rows' values (a new post's count, a
                    // run) re-reads each row where it is instead of making every row again.
                    model: root.sideRows.length - 1
                    ScrollBar.vertical: ScrollBar {}
                    delegate: MonitorSidebarRow {
                        id: monitorEntry
                        required property int index
                        objectName: "monitors.sidebar." + monitorEntry.row.monitorId
                        width: monitorList.width
                        // Blank for the moment a shorter list is read before the count follows.
                        row: root.sideRows[monitorEntry.index + 1] ?? root.blankRow
                        onClicked: {
                            root.closeSide();
                            root.sidebar.select(monitorEntry.row.monitorId);
                        }
                        Keys.onPressed: event => event.accepted =
                                        root.sidebarKey(monitorEntry.index + 1, event.key)
                    }
                }

                Item {
                    id: footer
                    objectName: "monitors.sidebar.footerNew"
                    width: parent.width
                    height: QYTheme.sizeXl
                    Row {
                        x: QYTheme.spacingS
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: QYTheme.spacingS
                        QYSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "plus"
                            size: QYTheme.fontSizeCaption
                            color: QYTheme.accent
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.texts.newMonitor
                            color: QYTheme.accent
                            font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Medium)
                        }
                    }
                    QYPressArea {
                        name: root.texts.newMonitor
                        anchors.fill: parent
                        onClicked: {
                            root.closeSide();
                            root.openEditor("");
                        }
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

    Rectangle {
        id: main
        x: root.compact ? 0 : sideLayer.width
        width: parent.width - x
        height: parent.height
        color: QYTheme.canvas

        Column {
            // Not "top": inside a Repeater's delegate that name is not this column.
            id: topColumn
            width: parent.width

            Column {
                x: QYTheme.spacingL
                width: parent.width - QYTheme.spacingXxxl
                topPadding: QYTheme.spacingM
                bottomPadding: QYTheme.spacingM
                spacing: QYTheme.spacingM

                RowLayout {
                    width: parent.width
                    spacing: QYTheme.spacingS
                    Item {
                        visible: root.compact
                        Layout.preferredWidth: QYTheme.sizeXxl
                        Layout.preferredHeight: QYTheme.sizeXxl
                        QYSymbol {
                            anchors.centerIn: parent
                            name: "line.3.horizontal"
                            size: QYTheme.fontSizeSheetTitle
                            color: QYTheme.textSecondary
                        }
                        QYPressArea {
                            id: sideToggle
                            objectName: "monitors.sidebarToggle"
                            name: qsTr("Show monitors")
                            Accessible.description: qsTr("Opens the list of saved monitors")
                            onClicked: root.openSide()
                        }
                    }
                    Text {
                        id: feedTitle
                        objectName: "monitors.title"
                        Layout.fillWidth: true
                        Layout.minimumWidth: QYTheme.blockXs
                        text: root.screen.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: QYTheme.textPrimary
                        font: QYTheme.systemFont(QYTheme.fontSizeScreenTitle, Font.DemiBold)
                        HoverHandler {
                            id: feedTitleHover
                        }
                        QYToolTip {
                            objectName: "monitors.title.help"
                            visible: feedTitleHover.hovered && feedTitle.truncated
                            text: root.screen.title
                        }
                    }
                    Item { Layout.minimumWidth: QYTheme.sizeXxs }
                    QYSegmented {
                        objectName: "monitors.match"
                        options: root.screen.matchOptions
                        selection: root.screen.matchSelection
                        onChosen: option => root.screen.chooseMatch(option)
                    }
                    QYDropdown {
                        objectName: "monitors.sort"
                        Layout.preferredWidth: QYTheme.extentS
                        minWidth: QYTheme.extentS
                        options: root.screen.sortOptions
                        selection: root.screen.model.feedSort
                        label: function (value) { return root.screen.sortLabels[value] ?? String(value) }
                        onSelectionChanged: if (selection !== root.screen.model.feedSort) root.screen.model.feedSort = selection
                    }
                    QYButton {
                        objectName: "monitors.run"
                        title: root.screen.runTitle
                        glyph: root.screen.runIcon
                        kind: QYKit.buttonKindNamed(root.screen.runKind)
                        disabled: root.screen.runDisabled
                        onClicked: root.screen.pressRun()
                    }
                    Item {
                        objectName: "monitors.gear"
                        visible: root.screen.showGear
                        Layout.preferredWidth: QYTheme.sizeXxl
                        Layout.preferredHeight: QYTheme.sizeXxl
                        QYSymbol {
                            anchors.centerIn: parent
                            name: "gearshape"
                            size: QYTheme.fontSizeBody
                            color: QYTheme.textTertiary
                        }
                        HoverHandler { id: gearHover }
                        QYToolTip {
                            visible: gearHover.hovered
                            text: root.texts.editMonitor
                        }
                        QYPressArea {
                            name: root.texts.editMonitor
                            anchors.fill: parent
                            onClicked: root.openEditor(root.screen.model.selectedMonitorId)
                        }
                    }
                }

                RowLayout {
                    width: parent.width
                    spacing: QYTheme.spacingM
                    Text {
                        objectName: "monitors.subtitle"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBottom
                        text: root.screen.subtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: QYTheme.textSecondary
                        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                    }
                    Item { Layout.minimumWidth: QYTheme.sizeXxs }
                    SparklineView {
                        visible: root.screen.showSparkline
                        Layout.alignment: Qt.AlignBottom
                        bars: root.screen.sparkBars
                        accessibleLabel: root.texts.sparklineLabel
                    }
                }

                // The feed's search: the posts follow the words once the typing pauses; Escape
                // clears the words, and from an empty field goes on to the posts.
                RowLayout {
                    visible: root.screen.showSearch
                    width: parent.width
                    spacing: QYTheme.spacingM
                    Rectangle {
                        Layout.preferredWidth: Math.min(QYTheme.searchWidth, parent.width / 2)
                        Layout.preferredHeight: QYTheme.sizeXlPlus
                        radius: QYTheme.radiusM
                        color: QYTheme.surfaceHover
                        border.width: 1
                        border.color: feedSearch.activeFocus ? QYTheme.accent : QYTheme.border
                        QYSymbol {
                            id: searchGlass
                            x: QYTheme.spacingM
                            anchors.verticalCenter: parent.verticalCenter
                            name: "magnifyingglass"
                            size: QYTheme.fontSizeCaption
                            color: QYTheme.textTertiary
                        }
                        TextField {
                            id: feedSearch
                            objectName: "monitors.search"
                            x: searchGlass.x + searchGlass.width + QYTheme.spacingS
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - x - (searchClear.visible ? searchClear.width + QYTheme.spacingM : QYTheme.spacingS)
                            height: QYTheme.sizeXl
                            padding: 0
                            placeholderText: root.texts.searchPlaceholder
                            placeholderTextColor: QYTheme.textTertiary
                            text: root.screen.model.searchText
                            color: QYTheme.textPrimary
                            font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                            background: null
                            Accessible.name: root.texts.searchName
                            Accessible.description: root.texts.searchDescription
                            onTextEdited: root.screen.model.searchText = text
                            Keys.onEscapePressed: event => {
                                if (feedSearch.text !== "") {
                                    root.screen.model.clearSearch();
                                } else {
                                    feedList.forceActiveFocus(Qt.TabFocusReason);
                                }
                                event.accepted = true;
                            }
                        }
                        Item {
                            id: searchClear
                            objectName: "monitors.search.clear"
                            visible: root.screen.model.searchText !== ""
                            anchors.right: parent.right
                            anchors.rightMargin: QYTheme.spacingS
                            anchors.verticalCenter: parent.verticalCenter
                            width: QYTheme.sizeM
                            height: QYTheme.sizeM
                            QYSymbol {
                                anchors.centerIn: parent
                                name: "xmark.circle.fill"
                                size: QYTheme.fontSizeCaption
                                color: QYTheme.textTertiary
                            }
                            QYPressArea {
                                name: root.texts.clearSearch
                                anchors.fill: parent
                                onClicked: {
                                    root.screen.model.clearSearch();
                                    feedSearch.forceActiveFocus(Qt.TabFocusReason);
                                }
                            }
                        }
                    }
                    Text {
                        objectName: "monitors.search.summary"
                        Layout.fillWidth: true
                        text: root.screen.searchSummary
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: QYTheme.textSecondary
                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                    }
                }
            }
            Rectangle { width: parent.width; height: 1; color: QYTheme.border }

            // The banners, the notices and the content states are made only while shown (a
            // Repeater of one or none), so that the tab's first frame makes only what it shows.
            Repeater {
                model: root.hasBanner(MonitorsScreenModel.BannerGrokHealth) ? 1 : 0
                delegate: Column {
                    GrokHealthBanner { width: topColumn.width; screen: root.screen }
                    Rectangle { width: topColumn.width; height: 1; color: QYTheme.border }
                }
            }
            Repeater {
                model: root.hasBanner(MonitorsScreenModel.BannerDeliveryPrompt) ? 1 : 0
                delegate: Column {
                    LeadDeliveryPrompt { width: topColumn.width; screen: root.screen }
                    Rectangle { width: topColumn.width; height: 1; color: QYTheme.border }
                }
            }
            Repeater {
                model: root.hasBanner(MonitorsScreenModel.BannerRunning) ? 1 : 0
                delegate: Column {
                    RunningBanner { width: topColumn.width; screen: root.screen }
                    Rectangle { width: topColumn.width; height: 1; color: QYTheme.border }
                }
            }
            Repeater {
                model: root.hasBanner(MonitorsScreenModel.BannerRunError) ? 1 : 0
                delegate: Column {
                    RunErrorBanner { width: topColumn.width; screen: root.screen }
                    Rectangle { width: topColumn.width; height: 1; color: QYTheme.border }
                }
            }
            Repeater {
                model: (root.screen.feed.actionError || "") !== "" ? 1 : 0
                delegate: Column {
                    Rectangle {
                        objectName: "monitors.actionError"
                        width: topColumn.width
                        implicitHeight: actionErrorText.implicitHeight + QYTheme.spacingXxl
                        color: QYTheme.surface
                        QYSymbol {
                            x: QYTheme.spacingM
                            y: QYTheme.spacingM
                            name: "exclamationmark.triangle.fill"
                            size: QYTheme.fontSizeSmall
                            color: QYTheme.warn
                        }
                        Text {
                            id: actionErrorText
                            objectName: "monitors.actionError.message"
                            x: QYTheme.sizeXl - 1
                            y: QYTheme.spacingM
                            width: parent.width - x - QYTheme.blockXs
                            text: root.screen.feed.actionError || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: QYTheme.textPrimary
                            font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                        }
                        CloseButton {
                            objectName: "monitors.actionError.dismiss"
                            anchors.right: parent.right
                            anchors.rightMargin: QYTheme.spacingM
                            anchors.verticalCenter: parent.verticalCenter
                            onClicked: root.screen.feed.dismissActionError()
                        }
                    }
                    Rectangle { width: topColumn.width; height: 1; color: QYTheme.border }
                }
            }
            // The way back for a hidden post: Undo (or U in the feed) shows it again.
            Repeater {
                model: (root.screen.feed.hiddenNotice || "") !== "" ? 1 : 0
                delegate: Column {
                    Rectangle {
                        objectName: "monitors.hidden"
                        width: topColumn.width
                        implicitHeight: QYTheme.blockXxs
                        color: QYTheme.surface
                        Row {
                            x: QYTheme.spacingM
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: QYTheme.spacingL
                            QYSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "eye.slash"
                                size: QYTheme.fontSizeSmall
                                color: QYTheme.textSecondary
                            }
                            Text {
                                objectName: "monitors.hidden.message"
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.screen.feed.hiddenNotice
                                color: QYTheme.textPrimary
                                font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                            }
                            Text {
                                objectName: "monitors.hidden.undo"
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.texts.undoHide
                                color: QYTheme.accent
                                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                                QYPressArea {
                                    name: root.texts.undoHide
                                    anchors.fill: parent
                                    onClicked: root.screen.feed.undoHide()
                                }
                            }
                        }
                        CloseButton {
                            objectName: "monitors.hidden.dismiss"
                            Accessible.name: root.texts.dismissHidden
                            anchors.right: parent.right
                            anchors.rightMargin: QYTheme.spacingM
                            anchors.verticalCenter: parent.verticalCenter
                            onClicked: root.screen.feed.dismissHidden()
                        }
                    }
                    Rectangle { width: topColumn.width; height: 1; color: QYTheme.border }
                }
            }
        }

        Item {
            id: contentArea
            y: topColumn.height
            width: parent.width
            height: parent.height - topColumn.height
            readonly property int content: root.screen.contentState

            ListView {
                id: feedList
                objectName: "monitors.feed"
                anchors.fill: parent
                visible: contentArea.content === MonitorsScreenModel.Feed
                clip: true
                model: root.screen.feed
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; visible: feedList.contentHeight > feedList.height }
                // One Tab stop: the arrows, Home, End and the page keys move through the posts,
                // and the row's own keys act on the current one (listed under F1).
                activeFocusOnTab: true
                keyNavigationEnabled: true
                highlightMoveDuration: 0
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Caught posts")
                Accessible.description: feedList.currentItem && feedList.currentItem.loaded
                    ? feedList.currentItem.name + ": " + feedList.currentItem.text : ""
                onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
                readonly property int pageRows: Math.max(1, Math.floor(height / 120))
                Keys.onPressed: event => {
                    if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) return;
                    const row = feedList.currentItem;
                    const id = row && row.loaded ? row.postId : "";
                    switch (event.key) {
                    case Qt.Key_Home: feedList.currentIndex = 0; break;
                    case Qt.Key_End: feedList.currentIndex = feedList.count - 1; break;
                    case Qt.Key_PageDown:
                        feedList.currentIndex = Math.min(feedList.count - 1, feedList.currentIndex + pageRows); break;
                    case Qt.Key_PageUp:
                        feedList.currentIndex = Math.max(0, feedList.currentIndex - pageRows); break;
                    case Qt.Key_S: if (id) root.screen.feed.star(id); break;
                    case Qt.Key_R: case Qt.Key_Return: case Qt.Key_Enter:
                        if (id) root.screen.reply(id); break;
                    case Qt.Key_H: if (id && row.showHide) root.screen.feed.hide(id); break;
                    case Qt.Key_U:
                        if ((root.screen.feed.hiddenNotice || "") === "") return;
                        root.screen.feed.undoHide(); break;
                    case Qt.Key_O: if (id) root.screen.openOnX(id); break;
                    default: return;
                    }
                    event.accepted = true;
                }
                delegate: CaughtPostRow {
                    id: entry
                    objectName: (entry.loaded ? "monitors.row." : "monitors.placeholder.") + entry.postId
                    width: feedList.width
                    texts: root.texts
                    // Really in the list's window, not only made ahead in its cache.
                    readonly property bool onScreen: feedList.visible && entry.height > 0
                        && entry.y + entry.height > feedList.contentY
                        && entry.y < feedList.contentY + feedList.height
                    function markIfShown() {
                        if (entry.onScreen && entry.unreadBar
                                && typeof root.screen.feed.markSeen === "function")
                            root.screen.feed.markSeen(entry.postId)
                    }
                    onOnScreenChanged: markIfShown()
                    onUnreadBarChanged: markIfShown()
                    Component.onCompleted: markIfShown()
                    onStar: root.screen.feed.star(entry.postId)
                    onHide: root.screen.feed.hide(entry.postId)
                    onReply: root.screen.reply(entry.postId)
                    onOpenOnX: root.screen.openOnX(entry.postId)
                }
            }

            Repeater {
                model: contentArea.content === MonitorsScreenModel.Loading ? 1 : 0
                delegate: Item {
                    anchors.fill: parent
                    objectName: "monitors.loading"
                    BusyIndicator {
                        anchors.centerIn: parent
                        running: parent.visible
                        Accessible.name: root.texts.loadingFeed
                    }
                }
            }
            Repeater {
                model: contentArea.content === MonitorsScreenModel.Running ? 1 : 0
                delegate: RunningBodyView {
                    anchors.fill: parent
                    screen: root.screen
                }
            }
            Repeater {
                model: contentArea.content === MonitorsScreenModel.Error ? 1 : 0
                delegate: StateMessage {
                    anchors.fill: parent
                    objectName: "monitors.unavailable"
                    icon: "exclamationmark.triangle"
                    title: root.texts.unavailableTitle
                    detail: root.screen.model.snapshotError
                }
            }
            Repeater {
                model: contentArea.content === MonitorsScreenModel.NoMonitors ? 1 : 0
                delegate: StateMessage {
                    anchors.fill: parent
                    objectName: "monitors.noMonitors"
                    icon: "dot.radiowaves.left.and.right"
                    title: root.texts.noMonitorsTitle
                    detail: root.texts.noMonitorsDetail
                    actionTitle: root.texts.newMonitor
                    actionIcon: "plus"
                    actionKind: QYButtonKind.Primary
                    onAction: root.openEditor("")
                }
            }
            Repeater {
                model: contentArea.content === MonitorsScreenModel.NeverRun ? 1 : 0
                delegate: StateMessage {
                    anchors.fill: parent
                    objectName: "monitors.neverRun"
                    icon: "hourglass"
                    title: root.texts.neverRunTitle
                    detail: root.texts.neverRunDetail
                    actionTitle: root.texts.neverRunAction
                    actionIcon: "arrow.clockwise"
                    actionKind: QYButtonKind.Primary
                    onAction: root.screen.pressRun()
                }
            }
            Repeater {
                model: contentArea.content === MonitorsScreenModel.NoStrongMatches ? 1 : 0
                delegate: StateMessage {
                    anchors.fill: parent
                    objectName: "monitors.noStrongMatches"
                    icon: "scope"
                    title: root.texts.noStrongTitle
                    detail: root.texts.noStrongDetail
                    actionTitle: root.texts.showAllMatches
                    actionIcon: "line.3.horizontal.decrease"
                    actionKind: QYButtonKind.Secondary
                    onAction: root.screen.showAllMatches()
                }
            }
            Repeater {
                model: contentArea.content === MonitorsScreenModel.NoSearchMatches ? 1 : 0
                delegate: StateMessage {
                    anchors.fill: parent
                    objectName: "monitors.noSearchMatches"
                    icon: "magnifyingglass"
                    title: root.texts.noSearchTitle
                    detail: root.screen.searchEmptyDetail
                    actionTitle: root.texts.clearSearch
                    actionIcon: "xmark.circle.fill"
                    actionKind: QYButtonKind.Secondary
                    onAction: {
                        root.screen.model.clearSearch();
                        feedSearch.forceActiveFocus(Qt.TabFocusReason);
                    }
                }
            }
            Repeater {
                model: contentArea.content === MonitorsScreenModel.UnfinishedRun ? 1 : 0
                delegate: StateMessage {
                    anchors.fill: parent
                    objectName: "monitors.unfinishedRun"
                    icon: "exclamationmark.triangle"
                    title: root.screen.unfinishedTitle
                    detail: root.screen.unfinishedDetail
                    actionTitle: root.texts.retry
                    actionIcon: "arrow.clockwise"
                    actionKind: QYButtonKind.Primary
                    onAction: root.screen.model.running.runNow(true)
                }
            }
            Repeater {
                model: contentArea.content === MonitorsScreenModel.NoCaughtPosts ? 1 : 0
                delegate: StateMessage {
                    anchors.fill: parent
                    objectName: "monitors.noCaughtPosts"
                    icon: "tray"
                    title: root.texts.noCaughtTitle
                    detail: root.texts.noCaughtDetail
                }
            }
        }
    }
}
