import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The reply drawer over the whole window while a post is open: a dimmed backdrop and a 580 wide
// panel from the trailing edge with the post, the move, the draft, the rewrite chips, the
// instruction field, the contact warning and the hand-off buttons. It holds the keyboard while
// open; Escape closes it.
QYKeyLayer {
    id: root
    objectName: "reply"
    required property var model
    readonly property bool shown: model.isOpen === true
    active: shown
    onCloseRequested: root.model.close()
    readonly property var t: model.texts

    visible: backdrop.opacity > 0
    Component.onCompleted: panel.x = shown ? width - panel.width : width

    Rectangle {
        id: backdrop
        objectName: "reply.backdrop"
        anchors.fill: parent
        color: QYTheme.canvas
        opacity: root.shown ? 0.45 : 0
        Behavior on opacity {
            enabled: !QYTheme.reduceMotion
            NumberAnimation { duration: QYTheme.slideDuration; easing.type: Easing.InOutQuad }
        }
        MouseArea {
            anchors.fill: parent
            enabled: root.shown
            onClicked: root.model.close()
            onWheel: wheel => wheel.accepted = true
        }
    }

    Rectangle {
        id: panel
        objectName: "reply.panel"
        x: root.shown ? root.width - width : root.width
        width: QYTheme.drawerWidth
        height: root.height
        color: QYTheme.canvas
        Behavior on x {
            enabled: !QYTheme.reduceMotion
            NumberAnimation { duration: QYTheme.slideDuration; easing.type: Easing.InOutQuad }
        }
        // Clicks and the wheel on the panel stay on it.
        MouseArea {
            anchors.fill: parent
            onWheel: wheel => wheel.accepted = true
        }
        Rectangle { width: 1; height: parent.height; color: QYTheme.border; z: 2 }

        Rectangle {
            id: header
            width: parent.width
            height: QYTheme.blockL
            color: QYTheme.background
            Row {
                x: QYTheme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                spacing: QYTheme.spacingS
                QYSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrowshape.turn.up.left.fill"
                    size: QYTheme.fontSizeSmall
                    bold: true
                    color: QYTheme.accent
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.t.title
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeSheetTitle, Font.DemiBold)
                }
                Text {
                    objectName: "reply.handle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.model.card.handle || ""
                    textFormat: Text.PlainText
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                }
            }
            Item {
                objectName: "reply.close"
                anchors.right: parent.right
                anchors.rightMargin: QYTheme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                width: QYTheme.sizeXl
                height: QYTheme.sizeXl
                QYSymbol {
                    anchors.centerIn: parent
                    name: "xmark"
                    size: QYTheme.fontSizeCaption
                    color: QYTheme.textTertiary
                }
                QYPressArea {
                    name: qsTr("Close")
                    anchors.fill: parent
                    onClicked: root.model.close()
                }
            }
        }
        Rectangle { y: header.height; width: parent.width; height: 1; color: QYTheme.border }

        Flickable {
            id: body
            objectName: "reply.body"
            Keys.onPressed: event => follow.key(event)
            QYFollowFocus {
                id: follow
                flickable: body
            }
            y: header.height + 1
            width: parent.width
            height: parent.height - y - footer.height - 1
            contentHeight: column.implicitHeight + QYTheme.spacingXxxl
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: column
                x: QYTheme.spacingL
                y: QYTheme.spacingL
                width: body.width - QYTheme.spacingXxxl
                spacing: QYTheme.spacingM

                Rectangle {
                    objectName: "reply.warning"
                    visible: root.model.contactWarning !== ""
                    width: parent.width
                    height: warningRow.implicitHeight + QYTheme.spacingXxl
                    radius: QYTheme.radiusM
                    color: Qt.rgba(QYTheme.warn.r, QYTheme.warn.g, QYTheme.warn.b, 0.12)
                    border.width: 1
                    border.color: Qt.rgba(QYTheme.warn.r, QYTheme.warn.g, QYTheme.warn.b, 0.35)
                    Row {
                        id: warningRow
                        x: QYTheme.spacingM
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - QYTheme.spacingXxl
                        spacing: QYTheme.spacingS
                        QYSymbol {
                            id: warningIcon
                            anchors.verticalCenter: parent.verticalCenter
                            name: "exclamationmark.triangle.fill"
                            size: QYTheme.fontSizeCaption
                            color: QYTheme.warn
                        }
                        Text {
                            width: parent.width - warningIcon.width - QYTheme.spacingS
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.model.contactWarning
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: QYTheme.textSecondary
                            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                        }
                    }
                }

                Loader {
                    width: parent.width
                    active: root.shown
                    sourceComponent: SourcePostCard {
                        width: column.width
                        card: root.model.card
                    }
                }

                Column {
                    width: parent.width
                    spacing: QYTheme.spacingS
                    Rectangle {
                        objectName: "reply.move"
                        width: moveRow.implicitWidth + QYTheme.spacingXs
                        height: QYTheme.sizeXlPlus
                        radius: QYTheme.radiusM
                        color: QYTheme.surface
                        border.width: 1
                        border.color: QYTheme.border
                        Row {
                            id: moveRow
                            x: QYTheme.spacingXxs
                            y: QYTheme.spacingXxs
                            Repeater {
                                model: root.model.moveOptions
                                Item {
                                    id: segment
                                    required property var modelData
                                    readonly property bool checked:
                                        root.model.move === modelData.value
                                    objectName: "reply.move." + modelData.value
                                    width: segmentLabel.implicitWidth + QYTheme.sizeXl
                                    height: QYTheme.sizeLPlus
                                    Rectangle {
                                        anchors.fill: parent
                                        radius: QYTheme.radiusS
                                        color: segment.checked ? QYTheme.surfaceHover
                                                               : "transparent"
                                    }
                                    Text {
                                        id: segmentLabel
                                        anchors.centerIn: parent
                                        text: segment.modelData.label
                                        color: segment.checked ? QYTheme.textPrimary
                                                               : QYTheme.textTertiary
                                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.DemiBold)
                                    }
                                    QYPressArea {
                                        name: segment.modelData.label
                                        role: Accessible.RadioButton
                                        accessibleChecked: segment.checked
                                        anchors.fill: parent
                                        onClicked: root.model.move = segment.modelData.value
                                    }
                                }
                            }
                        }
                    }
                    Row {
                        visible: root.model.hasDraft
                        width: parent.width
                        spacing: QYTheme.spacingXs
                        QYSymbol {
                            id: sparkles
                            y: QYTheme.spacingXxs
                            name: "sparkles"
                            size: QYTheme.fontSizeNano
                            color: QYTheme.accent
                        }
                        Text {
                            objectName: "reply.suggestion"
                            width: parent.width - sparkles.width - QYTheme.spacingXs
                            text: root.model.suggestion
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: QYTheme.textTertiary
                            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                        }
                    }
                }

                Rectangle {
                    objectName: "reply.draftBox"
                    width: parent.width
                    height: Math.max(QYTheme.extentXs, editor.implicitHeight)
                    radius: QYTheme.radiusM
                    color: QYTheme.background
                    border.width: 1
                    border.color: QYTheme.border

                    // With no draft: the drafting line, or the failed draft's message.
                    Row {
                        objectName: "reply.status"
                        visible: !root.model.hasDraft
                        x: QYTheme.spacingL
                        y: QYTheme.spacingL
                        width: parent.width - QYTheme.spacingXxxl
                        spacing: QYTheme.spacingS
                        QYSpinner {
                            id: draftingSpinner
                            visible: !root.model.statusIsError
                            anchors.verticalCenter: parent.verticalCenter
                            size: QYTheme.fontSizeSmall
                            color: QYTheme.accent
                        }
                        QYSymbol {
                            id: errorIcon
                            visible: root.model.statusIsError
                            anchors.verticalCenter: parent.verticalCenter
                            name: "exclamationmark.triangle.fill"
                            size: QYTheme.fontSizeCaption
                            color: QYTheme.warn
                        }
                        Text {
                            objectName: "reply.status.text"
                            width: parent.width - QYTheme.fontSizeCaption - QYTheme.spacingS - 1
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.model.statusLine
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: root.model.statusIsError ? QYTheme.textSecondary
                                                            : QYTheme.textTertiary
                            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                        }
                    }
                    TextArea {
                        id: editor
                        objectName: "reply.draft"
                        // Tab leaves the field, as in a one-line field; Ctrl+Tab types a tab.
                        activeFocusOnTab: true
                        Accessible.name: qsTr("Reply draft")
                        Keys.onTabPressed: event => {
                            if (event.modifiers & Qt.ControlModifier) insert(cursorPosition, "\t");
                            else nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason);
                            event.accepted = true;
                        }
                        Keys.onBacktabPressed: event => {
                            nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
                            event.accepted = true;
                        }
                        anchors.fill: parent
                        opacity: root.model.hasDraft ? 1 : 0
                        enabled: root.model.hasDraft
                        leftPadding: QYTheme.spacingL
                        rightPadding: 28
                        topPadding: QYTheme.spacingL
                        bottomPadding: QYTheme.spacingL
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        text: root.model.draftText
                        color: QYTheme.textPrimary
                        font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.Normal)
                        background: null
                        onTextChanged: if (root.model.hasDraft && text !== root.model.draftText)
                                           root.model.draftText = text
                    }
                    QYSpinner {
                        objectName: "reply.redrafting"
                        visible: root.model.isDrafting && root.model.hasDraft
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: QYTheme.spacingM
                        size: QYTheme.fontSizeSmall
                        color: QYTheme.accent
                    }
                }

                FlowChips {
                    width: parent.width
                    items: root.model.chipLabels
                    onTapped: text => root.model.tapChip(text)
                }

                Rectangle {
                    width: parent.width
                    height: QYTheme.sizeXxlPlus
                    radius: QYTheme.radiusM
                    color: QYTheme.surfaceHover
                    border.width: 1
                    border.color: QYTheme.border
                    Row {
                        x: QYTheme.spacingL
                        width: parent.width - QYTheme.spacingXxxl
                        height: parent.height
                        spacing: QYTheme.spacingS
                        QYSymbol {
                            id: wand
                            anchors.verticalCenter: parent.verticalCenter
                            name: "wand.and.stars"
                            size: QYTheme.fontSizeCaption
                            color: QYTheme.textTertiary
                        }
                        TextField {
                            Accessible.name: placeholderText
                            id: instruction
                            objectName: "reply.instruction"
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - wand.width - QYTheme.spacingS
                                   - (send.visible ? send.width + 6 : 0)
                            height: QYTheme.sizeXlPlus
                            padding: 0
                            placeholderText: root.t.instruction
                            placeholderTextColor: QYTheme.textTertiary
                            text: root.model.instruction
                            color: QYTheme.textPrimary
                            font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                            background: null
                            onTextEdited: root.model.instruction = text
                            onAccepted: root.model.submitInstruction()
                        }
                        Item {
                            id: send
                            objectName: "reply.send"
                            visible: root.model.instruction !== ""
                            anchors.verticalCenter: parent.verticalCenter
                            width: QYTheme.sizeM
                            height: QYTheme.sizeM
                            QYSymbol {
                                anchors.centerIn: parent
                                name: "arrow.up.circle.fill"
                                size: QYTheme.fontSizeHeading
                                color: QYTheme.accent
                            }
                            QYPressArea {
                                name: qsTr("Send")
                                anchors.fill: parent
                                onClicked: root.model.submitInstruction()
                            }
                        }
                    }
                }

                Text {
                    objectName: "reply.commitError"
                    visible: root.model.commitError !== ""
                    width: parent.width
                    text: root.model.commitError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: QYTheme.warn
                    font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                }
            }
        }

        Rectangle {
            y: footer.y - 1
            width: parent.width
            height: 1
            color: QYTheme.border
        }
        Rectangle {
            id: footer
            y: parent.height - height
            width: parent.width
            height: QYTheme.blockXl
            color: QYTheme.background
            Text {
                x: QYTheme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - QYTheme.spacingXxxl - buttons.width - QYTheme.spacingL
                text: root.t.footer
                wrapMode: Text.Wrap
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: QYTheme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                spacing: QYTheme.spacingS
                QYButton {
                    objectName: "reply.open"
                    title: root.t.open
                    glyph: "arrow.up.right.square"
                    kind: QYButtonKind.Secondary
                    onClicked: root.model.openOnX()
                }
                QYButton {
                    objectName: "reply.copyAndOpen"
                    title: root.model.copyTitle
                    glyph: root.model.copyIcon
                    kind: QYButtonKind.Primary
                    disabled: !root.model.hasDraft
                    onClicked: root.model.copyAndOpen()
                }
            }
        }
    }
}
