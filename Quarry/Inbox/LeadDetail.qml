import QtQuick
import QtQuick.Controls.Basic
import Quarry

// One lead in full: the account and its reply state, the guardrail, the post, the four actions,
// the tags, the contact timeline, the account's other posts, and the note. Made afresh for each
// lead, so that the confirmation and the tag input never carry over.
Item {
    id: root
    objectName: "inbox.detail"
    required property LeadInboxViewModel model
    required property var reply
    // The pane's texts and lists, from the inbox model.
    readonly property var detail: model.detail
    readonly property var t: model.texts
    // Archive or Unarchive was pressed, just before the lead leaves the list shown.
    signal archiveToggled(string leadId)

    // View-local: the "Reply again?" confirmation and the action it holds back.
    property bool showGuardrail: false
    property string pendingReplyAction: ""
    property bool addingTag: false
    // The note editor belongs to the account shown.
    readonly property string noteHandle: detail.accountHandle || ""

    function perform(action) {
        if (action === "reply")
            root.reply.openPost(root.detail.postId, root.detail.post);
        else if (action === "replied")
            root.model.markLeadReplied(root.detail.leadId);
    }
    function requestReplyAction(action) {
        if (root.detail.hasGuardrail) {
            root.pendingReplyAction = action;
            root.showGuardrail = true;
        } else {
            root.perform(action);
        }
    }
    function confirmPendingReplyAction() {
        const action = root.pendingReplyAction;
        root.showGuardrail = false;
        root.pendingReplyAction = "";
        if (action !== "") root.perform(action);
    }
    function cancelPendingReplyAction() {
        root.showGuardrail = false;
        root.pendingReplyAction = "";
    }

    Flickable {
        id: scroller
        objectName: "inbox.detail.scroll"
        Keys.onPressed: event => follow.key(event)
        QYFollowFocus {
            id: follow
            flickable: scroller
        }
        anchors.fill: parent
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

            Column {
                objectName: "inbox.detail.header"
                width: parent.width
                spacing: QYTheme.spacingXs
                Row {
                    spacing: QYTheme.spacingXs
                    Text {
                        objectName: "inbox.detail.name"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, column.width - QYTheme.sizeL)
                        text: root.detail.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: QYTheme.textPrimary
                        font: QYTheme.systemFont(QYTheme.fontSizeHero, Font.DemiBold)
                    }
                    QYSymbol {
                        objectName: "inbox.detail.verified"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.detail.verified
                        name: "checkmark.seal.fill"
                        size: QYTheme.fontSizeHeading
                        color: QYTheme.accent
                    }
                }
                Text {
                    objectName: "inbox.detail.handle"
                    // Without a display name the name above is the handle already.
                    visible: root.detail.handle !== root.detail.name
                    text: root.detail.handle
                    textFormat: Text.PlainText
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                }
                FlowLayout {
                    objectName: "inbox.detail.accountTags"
                    visible: root.detail.accountTags.length > 0
                    width: parent.width
                    spacing: QYTheme.spacingS
                    lineSpacing: 5
                    Repeater {
                        model: root.detail.accountTags
                        TagPill {
                            required property string modelData
                            text: modelData
                            kind: LeadInboxRowsModel.TagAccount
                        }
                    }
                }
                Text {
                    objectName: "inbox.detail.replyState"
                    width: parent.width
                    text: root.detail.replyStateLine
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                }
            }

            Rectangle {
                objectName: "inbox.detail.guardrail"
                visible: root.detail.hasGuardrail
                width: parent.width
                height: guardrailRow.implicitHeight + QYTheme.spacingXl
                radius: QYTheme.radiusM
                color: QYTheme.warnSoft
                Row {
                    id: guardrailRow
                    x: QYTheme.spacingS
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: QYTheme.spacingXs
                    QYSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "exclamationmark.triangle.fill"
                        size: QYTheme.fontSizeSmall
                        color: QYTheme.warn
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.detail.guardrailMessage
                        textFormat: Text.PlainText
                        color: QYTheme.textPrimary
                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                    }
                }
            }

            LeadSourcePost {
                width: parent.width
                detail: root.detail
                replyTitle: root.t.reply
                onReply: root.perform("reply")
            }

            // Wraps in a narrow pane, where Archive would otherwise lie past its edge.
            Flow {
                width: parent.width
                spacing: QYTheme.spacingS
                QYButton {
                    objectName: "inbox.detail.open"
                    title: root.t.open
                    glyph: "arrow.up.right"
                    kind: QYButtonKind.Secondary
                    onClicked: root.model.openOnX(root.detail.leadId)
                }
                QYButton {
                    objectName: "inbox.detail.reply"
                    title: root.t.reply
                    glyph: "arrowshape.turn.up.left.fill"
                    kind: QYButtonKind.Primary
                    onClicked: root.requestReplyAction("reply")
                }
                QYButton {
                    objectName: "inbox.detail.replied"
                    title: root.t.replied
                    glyph: "checkmark"
                    kind: QYButtonKind.Secondary
                    onClicked: root.requestReplyAction("replied")
                }
                QYButton {
                    objectName: root.detail.archived ? "inbox.detail.unarchive"
                                                     : "inbox.detail.archive"
                    title: root.detail.archived ? root.t.unarchive : root.t.archive
                    glyph: "archivebox"
                    kind: QYButtonKind.Ghost
                    onClicked: {
                        const leadId = root.detail.leadId;
                        root.archiveToggled(leadId);
                        if (root.detail.archived)
                            root.model.unarchiveLead(leadId);
                        else
                            root.model.archiveLead(leadId);
                    }
                }
            }

            Column {
                width: parent.width
                spacing: QYTheme.spacingXs
                Text {
                    text: root.t.tags
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.DemiBold)
                }
                FlowLayout {
                    objectName: "inbox.detail.tags"
                    width: parent.width
                    spacing: QYTheme.spacingS
                    lineSpacing: 6
                    Repeater {
                        model: root.detail.tagChips
                        TagPill {
                            required property var modelData
                            objectName: "inbox.detail.tag." + modelData.text
                            readonly property bool checked: modelData.kind === LeadInboxRowsModel.TagLead
                            text: modelData.text
                            kind: modelData.kind
                            QYPressArea {
                                name: parent.modelData.text
                                role: Accessible.CheckBox
                                accessibleChecked: parent.checked
                                anchors.fill: parent
                                onClicked: root.model.toggleTag(root.detail.leadId,
                                                                parent.modelData.text)
                            }
                        }
                    }
                    Item {
                        objectName: "inbox.detail.addTag"
                        visible: !root.addingTag
                        implicitWidth: addRow.implicitWidth + QYTheme.spacingXl
                        implicitHeight: QYTheme.sizeL
                        DashedCapsule {
                            anchors.fill: parent
                        }
                        Row {
                            id: addRow
                            anchors.centerIn: parent
                            spacing: QYTheme.spacingXs
                            QYSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "plus"
                                size: QYTheme.fontSizeMicro
                                color: QYTheme.textTertiary
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.t.addTag
                                color: QYTheme.textTertiary
                                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                            }
                        }
                        QYPressArea {
                            name: root.t.addTag
                            id: addArea
                            anchors.fill: parent
                            onClicked: {
                                root.addingTag = true;
                                tagInput.forceActiveFocus();
                            }
                        }
                        QYToolTip {
                            visible: addArea.hovered
                            delay: QYTheme.toolTipDelay
                            text: root.t.addTagHelp
                        }
                    }
                    TextField {
                        Accessible.name: placeholderText
                        id: tagInput
                        objectName: "inbox.detail.newTag"
                        visible: root.addingTag
                        implicitWidth: QYTheme.tagFieldWidth
                        implicitHeight: QYTheme.sizeL
                        leftPadding: QYTheme.spacingS
                        rightPadding: QYTheme.spacingS
                        topPadding: 0
                        bottomPadding: 0
                        placeholderText: root.t.newTag
                        placeholderTextColor: QYTheme.textTertiary
                        color: QYTheme.textPrimary
                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                        background: Rectangle {
                            radius: height / 2
                            color: QYTheme.surface
                            border.width: 1
                            border.color: Qt.rgba(QYTheme.accent.r, QYTheme.accent.g,
                                                  QYTheme.accent.b, 0.6)
                        }
                        // Done, the field hides: the keyboard goes back to the button that opened it.
                        function finish() {
                            text = "";
                            root.addingTag = false;
                            addArea.forceActiveFocus(Qt.OtherFocusReason);
                        }
                        onAccepted: {
                            const typed = text;
                            finish();
                            root.model.addCustomTag(root.detail.leadId, typed);
                        }
                        Keys.onEscapePressed: finish()
                    }
                }
            }

            Column {
                objectName: "inbox.detail.timeline"
                visible: root.detail.contacts.length > 0
                width: parent.width
                spacing: QYTheme.spacingXs
                Text {
                    text: root.t.contactTimeline
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.DemiBold)
                }
                Repeater {
                    model: root.detail.contacts
                    Row {
                        required property var modelData
                        spacing: QYTheme.spacingXs
                        QYSymbol {
                            y: QYTheme.spacingXxs
                            name: modelData.icon
                            size: QYTheme.fontSizeMini
                            color: QYTheme.textTertiary
                        }
                        Column {
                            spacing: 1
                            Text {
                                text: modelData.label
                                color: QYTheme.textPrimary
                                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                            }
                            Text {
                                visible: modelData.note !== ""
                                width: column.width - QYTheme.spacingXxxl
                                text: modelData.note
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: QYTheme.textSecondary
                                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                            }
                        }
                    }
                }
            }

            Column {
                objectName: "inbox.detail.otherStarred"
                visible: root.detail.otherStarred.length > 0
                width: parent.width
                spacing: QYTheme.spacingS
                Text {
                    width: parent.width
                    text: root.detail.otherStarredTitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.DemiBold)
                }
                Repeater {
                    model: root.detail.otherStarred
                    HistoryPostCard {
                        required property var modelData
                        width: column.width
                        entry: modelData
                        t: root.t
                    }
                }
            }

            QYDisclosure {
                objectName: "inbox.detail.otherCaught"
                visible: root.detail.otherCaught.length > 0
                width: parent.width
                title: root.detail.otherCaughtTitle
                content: Column {
                    topPadding: QYTheme.spacingXs
                    width: column.width
                    spacing: QYTheme.spacingXs
                    Repeater {
                        model: root.detail.otherCaught
                        Rectangle {
                            required property var modelData
                            width: column.width
                            height: caughtColumn.implicitHeight + QYTheme.spacingM
                            radius: QYTheme.radiusM
                            color: QYTheme.background
                            Column {
                                id: caughtColumn
                                x: QYTheme.spacingXs
                                y: QYTheme.spacingXs
                                width: parent.width - QYTheme.spacingM
                                spacing: QYTheme.spacingXs
                                Text {
                                    width: parent.width
                                    text: modelData.text
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 3
                                    elide: Text.ElideRight
                                    color: QYTheme.textSecondary
                                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                                }
                                Row {
                                    spacing: QYTheme.spacingXs
                                    Repeater {
                                        model: modelData.monitors
                                        ChipLabel {
                                            required property string modelData
                                            icon: "square.grid.2x2"
                                            text: modelData
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Column {
                width: parent.width
                spacing: QYTheme.spacingXs
                Text {
                    text: root.t.notes
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.DemiBold)
                }
                // Made afresh for each account, so that the field starts from its stored note.
                Repeater {
                    model: [root.noteHandle]
                    NoteEditor {
                        required property string modelData
                        width: column.width
                        initial: root.detail.note
                        placeholder: root.detail.notePlaceholder
                        // Made once: the editor keeps the user's edit across reloads.
                        Component.onCompleted: if (root.model.noteEditorFor)
                            editor = root.model.noteEditorFor(modelData, root.detail.note)
                    }
                }
            }
        }
    }

    // The confirmation before a second reply to a recently answered account.
    Rectangle {
        objectName: "inbox.guardrailDialog"
        visible: root.showGuardrail
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
        MouseArea { anchors.fill: parent }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(QYTheme.dialogWidth, parent.width - QYTheme.blockXs)
            height: dialogColumn.implicitHeight + QYTheme.sizeXxl
            radius: QYTheme.radiusXl
            color: QYTheme.surfaceRaised
            border.width: 1
            border.color: QYTheme.border
            Column {
                id: dialogColumn
                x: QYTheme.spacingXxl
                y: QYTheme.spacingXxl
                width: parent.width - QYTheme.sizeXxl
                spacing: QYTheme.spacingXl
                Text {
                    objectName: "inbox.guardrailDialog.title"
                    width: parent.width
                    text: root.detail.guardrailTitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.DemiBold)
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: QYTheme.spacingM
                    QYButton {
                        objectName: "inbox.guardrailDialog.cancel"
                        title: root.t.cancel
                        kind: QYButtonKind.Secondary
                        onClicked: root.cancelPendingReplyAction()
                    }
                    QYButton {
                        objectName: "inbox.guardrailDialog.confirm"
                        title: root.t.replyAgain
                        kind: QYButtonKind.Primary
                        onClicked: root.confirmPendingReplyAction()
                    }
                }
            }
        }
    }
}
