import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The monitor editor: the header row with the name, the live switch, Cancel and Save or Create;
// below it the scrolling sections: Find, Match and Run, notifications and lead delivery, the
// refine filters, the advanced search and, for a saved monitor, the delete footer.
Rectangle {
    id: root
    objectName: "editor"
    required property var model
    readonly property var t: model.texts
    readonly property bool prompting: !!model.prompt && model.prompt.shown

    color: QYTheme.canvas

    function labelOf(options, value) {
        for (let i = 0; i < options.length; ++i)
            if (options[i].value === value) return options[i].label;
        return value;
    }
    function captionOf(options, value) {
        for (let i = 0; i < options.length; ++i)
            if (options[i].value === value) return options[i].caption;
        return undefined;
    }
    function values(options) {
        return options.map(o => o.value);
    }

    Connections {
        target: root.model
        function onNameFocusRequested() { Qt.callLater(() => nameField.forceActiveFocus()) }
    }

    // Ctrl+Return saves; Escape belongs to the layer the drawer lies in.
    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: root.model.canSave && !root.model.saving && !root.prompting
        onActivated: root.model.save()
    }

    // Ctrl+F takes the Find field, the editor's search.
    Shortcut {
        sequence: "Ctrl+F"
        enabled: !root.prompting
        onActivated: findEditor.takeFocus()
    }

    // Clicks and the wheel on the drawer stay in it.
    MouseArea {
        anchors.fill: parent
        onWheel: wheel => wheel.accepted = true
    }

    Column {
        anchors.fill: parent

        // The header row.
        Rectangle {
            width: parent.width
            height: QYTheme.blockL
            color: QYTheme.background

            QYSymbol {
                id: radio
                x: QYTheme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                name: "dot.radiowaves.left.and.right"
                size: QYTheme.fontSizeMedium
                color: QYTheme.accent
            }
            Item {
                id: nameSlot
                anchors.left: radio.right
                anchors.leftMargin: QYTheme.spacingS
                anchors.right: controls.left
                anchors.rightMargin: QYTheme.spacingM
                height: parent.height

                TextField {
                    Accessible.name: placeholderText
                    id: nameField
                    objectName: "editor.name"
                    visible: root.model.editingName
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    background: null
                    leftPadding: 0
                    placeholderText: root.t.namePlaceholder
                    placeholderTextColor: QYTheme.textTertiary
                    text: root.model.name
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeHeading, Font.DemiBold)
                    onTextEdited: root.model.name = text
                    onAccepted: root.model.finishRename()
                    // Once the drawer is in its layer, which takes the keyboard as it opens.
                    Component.onCompleted: if (root.model.editingName && text.length === 0)
                                               Qt.callLater(() => nameField.forceActiveFocus())
                }
                Row {
                    visible: !root.model.editingName
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    spacing: QYTheme.spacingS
                    Text {
                        id: title
                        objectName: "editor.title"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - pencil.width - QYTheme.spacingS)
                        text: root.model.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: QYTheme.textPrimary
                        font: QYTheme.systemFont(QYTheme.fontSizeHeading, Font.DemiBold)
                        HoverHandler {
                            id: titleHover
                        }
                        QYToolTip {
                            objectName: "editor.title.help"
                            visible: titleHover.hovered && title.truncated
                            text: root.model.name
                        }
                    }
                    Item {
                        id: pencil
                        objectName: "editor.rename"
                        anchors.verticalCenter: parent.verticalCenter
                        width: QYTheme.sizeM
                        height: QYTheme.sizeM
                        QYToolTip {
                            visible: pencilMouse.hovered
                            text: root.t.renameTooltip
                            delay: QYTheme.toolTipDelay
                        }
                        QYSymbol {
                            anchors.centerIn: parent
                            name: "pencil"
                            size: QYTheme.fontSizeCaption
                            bold: true
                            color: QYTheme.textTertiary
                        }
                        QYPressArea {
                            name: root.t.renameTooltip
                            id: pencilMouse
                            anchors.fill: parent
                            onClicked: root.model.rename()
                        }
                    }
                }
            }
            Row {
                id: controls
                anchors.right: parent.right
                anchors.rightMargin: QYTheme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                spacing: QYTheme.spacingS
                QYToggle {
                    objectName: "editor.live"
                    visible: !root.model.isNew
                    anchors.verticalCenter: parent.verticalCenter
                    label: root.model.liveLabel
                    isOn: root.model.live
                    onIsOnChanged: if (isOn !== root.model.live) root.model.live = isOn
                }
                QYButton {
                    objectName: "editor.cancel"
                    anchors.verticalCenter: parent.verticalCenter
                    title: root.t.cancel
                    kind: QYButtonKind.Secondary
                    onClicked: root.model.cancel()
                }
                QYButton {
                    objectName: "editor.save"
                    anchors.verticalCenter: parent.verticalCenter
                    title: root.model.primaryTitle
                    kind: QYButtonKind.Primary
                    disabled: !root.model.canSave || root.model.saving
                    Accessible.description: root.model.saveBlockedReason
                    onClicked: root.model.save()
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: QYTheme.border }

        Flickable {
            id: body
            objectName: "editor.body"
            Keys.onPressed: event => follow.key(event)
            QYFollowFocus {
                id: follow
                flickable: body
            }
            width: parent.width
            height: parent.height - QYTheme.blockL - 1
            contentHeight: sections.implicitHeight + QYTheme.spacingXxxl
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            Column {
                id: sections
                x: QYTheme.spacingL
                y: QYTheme.spacingL
                width: body.width - QYTheme.spacingXxxl
                spacing: QYTheme.spacingM

                Text {
                    objectName: "editor.saveBlocked"
                    visible: text !== ""
                    width: parent.width
                    text: root.model.saveBlockedReason
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                }
                Row {
                    objectName: "editor.error"
                    visible: root.model.error !== ""
                    width: parent.width
                    spacing: QYTheme.spacingS
                    QYSymbol {
                        id: warnSign
                        y: QYTheme.spacingXxs
                        name: "exclamationmark.triangle"
                        size: QYTheme.fontSizeMini
                        color: QYTheme.warn
                    }
                    Text {
                        width: parent.width - warnSign.width - QYTheme.spacingS
                        text: root.model.error
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: QYTheme.warn
                        font: QYTheme.captionFont
                    }
                }

                // Find.
                Column {
                    width: parent.width
                    spacing: QYTheme.spacingS
                    Text {
                        text: root.t.findTitle
                        color: QYTheme.textSecondary
                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                    }
                    PlaceholderEditor {
                        id: findEditor
                        objectName: "editor.find"
                        width: parent.width
                        minHeight: QYTheme.blockSPlus
                        placeholder: root.t.findPlaceholder
                        label: root.t.findTitle
                        text: root.model.find
                        onEdited: text => root.model.find = text
                    }
                }

                // Match and Run.
                Item {
                    width: parent.width
                    height: Math.max(matchColumn.implicitHeight, runColumn.implicitHeight)
                    Column {
                        id: matchColumn
                        spacing: QYTheme.spacingS
                        Text {
                            text: root.t.matchTitle
                            color: QYTheme.textSecondary
                            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                        }
                        QYSegmented {
                            id: match
                            objectName: "editor.match"
                            options: root.t.breadthOptions
                            selection: root.model.breadthLabel
                            onSelectionChanged: if (selection !== root.model.breadthLabel)
                                                    root.model.breadthLabel = selection
                        }
                    }
                    Column {
                        id: runColumn
                        anchors.right: parent.right
                        spacing: QYTheme.spacingS
                        Text {
                            text: root.t.runTitle
                            color: QYTheme.textSecondary
                            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                        }
                        QYDropdown {
                            objectName: "editor.run"
                            width: QYTheme.extentXl
                            minWidth: QYTheme.extentXl
                            options: root.values(root.model.scheduleOptions)
                            selection: root.model.schedule
                            label: value => root.labelOf(root.model.scheduleOptions, value)
                            caption: value => root.captionOf(root.model.scheduleOptions, value)
                            onSelectionChanged: if (selection !== root.model.schedule)
                                                    root.model.schedule = selection
                        }
                    }
                }

                QYToggle {
                    objectName: "editor.notify"
                    visible: root.model.showNotify
                    width: parent.width
                    label: root.t.notifyLabel
                    isOn: root.model.notify
                    onIsOnChanged: if (isOn !== root.model.notify) root.model.notify = isOn
                }

                // Lead delivery.
                Column {
                    visible: root.model.showDelivery
                    width: parent.width
                    spacing: QYTheme.spacingS
                    Text {
                        text: root.t.deliveryQuestion
                        color: QYTheme.textSecondary
                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                    }
                    QYDropdown {
                        objectName: "editor.delivery"
                        width: QYTheme.extentL
                        minWidth: QYTheme.extentL
                        options: root.values(root.model.deliveryOptions)
                        selection: root.model.emailDelivery
                        label: value => root.labelOf(root.model.deliveryOptions, value)
                        onSelectionChanged: if (selection !== root.model.emailDelivery)
                                                root.model.emailDelivery = selection
                    }
                    Text {
                        objectName: "editor.sendingTo"
                        visible: root.model.showAddressBlock && root.model.sendingTo !== ""
                        text: root.model.sendingTo
                        textFormat: Text.PlainText
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                    }
                    Column {
                        visible: root.model.showAddressBlock && root.model.sendingTo === ""
                        width: parent.width
                        spacing: QYTheme.spacingS
                        Text {
                            width: parent.width
                            text: root.t.captureCaption
                            wrapMode: Text.Wrap
                            color: QYTheme.textTertiary
                            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                        }
                        TextField {
                            Accessible.name: placeholderText
                            objectName: "editor.captureEmail"
                            width: Math.min(QYTheme.extentXxxl, parent.width)
                            height: QYTheme.sizeLPlus
                            leftPadding: QYTheme.spacingL
                            rightPadding: QYTheme.spacingL
                            topPadding: 0
                            bottomPadding: 0
                            placeholderText: root.t.emailPlaceholder
                            placeholderTextColor: QYTheme.textTertiary
                            text: root.model.captureEmailText
                            color: QYTheme.textPrimary
                            font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                            onTextEdited: root.model.captureEmailText = text
                            background: Rectangle {
                                radius: QYTheme.radiusM
                                color: QYTheme.surfaceHover
                                border.width: 1
                                border.color: QYTheme.border
                            }
                        }
                    }
                    Row {
                        visible: root.model.showAddressBlock && root.model.showRunAllDay
                        spacing: QYTheme.spacingXs
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.t.runAllDayNote
                            color: QYTheme.textTertiary
                            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                        }
                        Text {
                            objectName: "editor.runAllDay"
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.t.runAllDay
                            color: QYTheme.accent
                            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Medium)
                            QYPressArea {
                                name: root.t.runAllDay
                                anchors.fill: parent
                                onClicked: root.model.runAllDay()
                            }
                        }
                    }
                }

                QYDisclosure {
                    objectName: "editor.refine"
                    width: parent.width
                    title: root.t.refineTitle
                    isOpen: root.model.refineOpen
                    onIsOpenChanged: if (isOpen !== root.model.refineOpen)
                                         root.model.refineOpen = isOpen
                    content: Component {
                        Column {
                            topPadding: QYTheme.spacingXs
                            spacing: QYTheme.spacingS
                            Row {
                                width: parent.width
                                spacing: QYTheme.spacingM
                                EditorField {
                                    objectName: "editor.language"
                                    width: parent.width - QYTheme.extentL - QYTheme.spacingM
                                    title: root.t.languageTitle
                                    text: root.model.language
                                    onEdited: text => root.model.language = text
                                }
                                Column {
                                    spacing: QYTheme.spacingS
                                    Text {
                                        text: root.t.tweetTypeTitle
                                        color: QYTheme.textSecondary
                                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                                    }
                                    QYDropdown {
                                        objectName: "editor.tweetType"
                                        width: QYTheme.extentL
                                        minWidth: QYTheme.extentL
                                        options: root.values(root.model.tweetTypeOptions)
                                        selection: root.model.tweetType
                                        label: value => root.labelOf(root.model.tweetTypeOptions,
                                                                     value)
                                        onSelectionChanged: if (selection !== root.model.tweetType)
                                                                root.model.tweetType = selection
                                    }
                                }
                            }
                            Row {
                                id: minimums
                                width: parent.width
                                spacing: QYTheme.spacingM
                                readonly property real cell: (width - 3 * spacing) / 4
                                EditorField {
                                    objectName: "editor.minLikes"
                                    width: minimums.cell
                                    title: root.t.minLikesTitle
                                    text: root.model.minLikes
                                    onEdited: text => root.model.minLikes = text
                                }
                                EditorField {
                                    objectName: "editor.minReposts"
                                    width: minimums.cell
                                    title: root.t.minRepostsTitle
                                    text: root.model.minReposts
                                    onEdited: text => root.model.minReposts = text
                                }
                                EditorField {
                                    objectName: "editor.minReplies"
                                    width: minimums.cell
                                    title: root.t.minRepliesTitle
                                    text: root.model.minReplies
                                    onEdited: text => root.model.minReplies = text
                                }
                                EditorField {
                                    objectName: "editor.minViews"
                                    width: minimums.cell
                                    title: root.t.minViewsTitle
                                    text: root.model.minViews
                                    onEdited: text => root.model.minViews = text
                                }
                            }
                            EditorField {
                                objectName: "editor.excludeWords"
                                width: parent.width
                                title: root.t.excludeWordsTitle
                                text: root.model.excludeWords
                                onEdited: text => root.model.excludeWords = text
                            }
                        }
                    }
                }

                QYDisclosure {
                    objectName: "editor.advanced"
                    width: parent.width
                    title: root.t.advancedTitle
                    isOpen: root.model.advancedOpen
                    onIsOpenChanged: if (isOpen !== root.model.advancedOpen)
                                         root.model.advancedOpen = isOpen
                    content: Component {
                        Column {
                            topPadding: QYTheme.spacingXs
                            spacing: QYTheme.spacingXs
                            Item {
                                width: parent.width
                                height: QYTheme.sizeM
                                Row {
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: QYTheme.spacingXs
                                    QYSpinner {
                                        anchors.verticalCenter: parent.verticalCenter
                                        visible: root.model.compiling
                                        size: QYTheme.fontSizeMini
                                        color: QYTheme.accent
                                    }
                                    Text {
                                        objectName: "editor.status"
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: root.model.statusCaption
                                        color: QYTheme.textTertiary
                                        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                                    }
                                }
                                Text {
                                    objectName: "editor.reset"
                                    visible: root.model.showReset
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: root.t.resetToAuto
                                    color: QYTheme.accent
                                    font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Medium)
                                    QYPressArea {
                                        name: root.t.resetToAuto
                                        anchors.fill: parent
                                        onClicked: root.model.resetToAuto()
                                    }
                                }
                            }
                            PlaceholderEditor {
                                objectName: "editor.operators"
                                width: parent.width
                                minHeight: QYTheme.blockXxxl
                                placeholder: root.t.operatorsPlaceholder
                                text: root.model.operators
                                onEdited: text => root.model.operators = text
                            }
                        }
                    }
                }

                Column {
                    visible: !root.model.isNew
                    width: parent.width
                    spacing: 0
                    Item { width: 1; height: QYTheme.spacingXs }
                    Rectangle { width: parent.width; height: 1; color: QYTheme.border }
                    Item { width: 1; height: QYTheme.spacingM }
                    Item {
                        objectName: "editor.delete"
                        width: deleteRow.implicitWidth
                        height: deleteRow.implicitHeight
                        Row {
                            id: deleteRow
                            spacing: QYTheme.spacingS
                            QYSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "trash"
                                size: QYTheme.fontSizeCaption
                                color: QYTheme.textTertiary
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.t.deleteMonitor
                                color: QYTheme.textTertiary
                                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                            }
                        }
                        QYPressArea {
                            name: root.t.deleteMonitor
                            anchors.fill: parent
                            onClicked: root.model.requestDelete()
                        }
                    }
                }
            }
        }
    }

    // The leading edge's line, over the content.
    Rectangle {
        width: 1
        height: parent.height
        color: QYTheme.border
    }

    ConfirmDialog {
        prompt: root.model.prompt
    }
}
