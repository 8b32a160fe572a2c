import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The voice tab: the learnt voice as three editable parts, its save, the relearn, and the
// profile's version line. It reads the store again each time it is shown.
Item {
    id: root
    objectName: "voice"
    required property var model
    readonly property var t: model.texts

    Component.onCompleted: root.model.tabShown()

    Rectangle {
        anchors.fill: parent
        color: QYTheme.canvas
    }

    Rectangle {
        id: header
        width: parent.width
        height: QYTheme.blockXl
        color: QYTheme.background
        Row {
            x: QYTheme.spacingXl
            anchors.verticalCenter: parent.verticalCenter
            spacing: QYTheme.spacingS
            VoiceBadge {
                anchors.verticalCenter: parent.verticalCenter
                initial: root.model.badgeInitial
                size: QYTheme.sizeXlPlus
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                Text {
                    text: root.t.title
                    textFormat: Text.PlainText
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeSheetTitle, Font.DemiBold)
                }
                Text {
                    objectName: "voice.handle"
                    text: root.model.atHandle
                    textFormat: Text.PlainText
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                }
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: QYTheme.spacingXl
            anchors.verticalCenter: parent.verticalCenter
            spacing: QYTheme.spacingS
            Text {
                objectName: "voice.saveError"
                anchors.verticalCenter: parent.verticalCenter
                visible: text !== ""
                text: root.model.saveError
                color: QYTheme.danger
                font.pixelSize: QYTheme.fontSizeCaption
            }
            QYButton {
                objectName: "voice.relearn"
                title: root.model.relearnButtonTitle
                glyph: "arrow.clockwise"
                kind: QYButtonKind.Secondary
                disabled: root.model.relearning
                onClicked: root.model.beginRelearn()
            }
            QYButton {
                objectName: "voice.save"
                title: root.model.saveTitle
                kind: QYButtonKind.Primary
                onClicked: root.model.save()
            }
        }
    }
    Rectangle {
        id: divider
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: QYTheme.border
    }

    Flickable {
        id: scroller
        Keys.onPressed: event => follow.key(event)
        QYFollowFocus {
            id: follow
            flickable: scroller
        }
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.height + QYTheme.sizeL
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            width: Math.min(QYTheme.pageWidth, scroller.width - QYTheme.sizeL)
            x: (scroller.width - width) / 2
            y: QYTheme.spacingXl
            spacing: QYTheme.spacingL

            VoiceEditor {
                objectName: "voice.voice"
                width: parent.width
                title: root.t.voiceTitle
                hint: root.t.voiceHint
                text: root.model.voice
                minHeight: QYTheme.editorMinHeight
                onEdited: text => root.model.voice = text
            }
            VoiceEditor {
                objectName: "voice.offer"
                width: parent.width
                title: root.t.offerTitle
                hint: root.t.offerHint
                text: root.model.offer
                minHeight: QYTheme.blockXl
                onEdited: text => root.model.offer = text
            }
            Column {
                objectName: "voice.posts"
                width: parent.width
                spacing: QYTheme.spacingS
                Column {
                    width: parent.width
                    spacing: QYTheme.spacingXxs
                    Text {
                        text: root.t.postsTitle
                        textFormat: Text.PlainText
                        color: QYTheme.textPrimary
                        font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
                    }
                    Text {
                        width: parent.width
                        text: root.t.postsHint
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                    }
                }
                // Rows by position: a row is made again only when the number of posts changes,
                // so that typing in one keeps its editor.
                Repeater {
                    model: root.model.styleAnchors.length
                    delegate: Rectangle {
                        id: post
                        required property int index
                        objectName: "voice.post" + index
                        width: parent.width
                        height: postColumn.height + QYTheme.spacingXxl
                        radius: QYTheme.radiusL
                        color: QYTheme.background
                        border.width: 1
                        border.color: QYTheme.border
                        Column {
                            id: postColumn
                            x: QYTheme.spacingM
                            y: QYTheme.spacingM
                            width: parent.width - QYTheme.spacingXxl
                            spacing: QYTheme.spacingXs
                            Item {
                                width: parent.width
                                height: QYTheme.sizeM
                                Row {
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: QYTheme.spacingXs
                                    VoiceBadge {
                                        anchors.verticalCenter: parent.verticalCenter
                                        initial: root.model.badgeInitial
                                        size: QYTheme.fontSizeDisplay
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: root.model.atHandle
                                        textFormat: Text.PlainText
                                        color: QYTheme.textTertiary
                                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                                    }
                                }
                                Item {
                                    objectName: "voice.post" + post.index + ".remove"
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: QYTheme.sizeM
                                    height: QYTheme.sizeM
                                    QYSymbol {
                                        anchors.centerIn: parent
                                        name: "xmark"
                                        size: QYTheme.fontSizeMini
                                        bold: true
                                        color: QYTheme.textTertiary
                                    }
                                    QYPressArea {
                                        name: root.t.removePost
                                        id: removeArea
                                        anchors.fill: parent
                                        onClicked: root.model.removeAnchor(post.index)
                                    }
                                    QYToolTip {
                                        visible: removeArea.hovered
                                        text: root.t.removePost
                                    }
                                }
                            }
                            TextEdit {
                                objectName: "voice.post" + post.index + ".editor"
                                // Tab leaves the field, as in a one-line field; Ctrl+Tab types a tab.
                                activeFocusOnTab: true
                                // Else AT-SPI is told a filler, which a reader does not offer to edit.
                                Accessible.role: Accessible.EditableText
                                Accessible.name: qsTr("Example post %1").arg(post.index + 1)
                                Keys.onTabPressed: event => {
                                    if (event.modifiers & Qt.ControlModifier) insert(cursorPosition, "\t");
                                    else nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason);
                                    event.accepted = true;
                                }
                                Keys.onBacktabPressed: event => {
                                    nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
                                    event.accepted = true;
                                }
                                width: parent.width
                                height: Math.max(QYTheme.blockS, contentHeight)
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.Wrap
                                selectByMouse: true
                                text: post.index < root.model.styleAnchors.length
                                      ? root.model.styleAnchors[post.index] : ""
                                color: QYTheme.textPrimary
                                selectionColor: QYTheme.accent
                                font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                                onTextChanged: root.model.setAnchor(post.index, text)
                            }
                        }
                    }
                }
                Rectangle {
                    objectName: "voice.addPost"
                    width: parent.width
                    height: QYTheme.blockXs
                    radius: QYTheme.radiusL
                    color: Qt.rgba(QYTheme.background.r, QYTheme.background.g,
                                   QYTheme.background.b, 0.4)
                    // The dashed outline: dashes of 4, gaps of 3.
                    Canvas {
                        anchors.fill: parent
                        onPaint: {
                            const c = getContext("2d");
                            c.reset();
                            c.setLineDash([4, 3]);
                            c.lineWidth = 1;
                            c.strokeStyle = QYTheme.border;
                            c.beginPath();
                            c.roundedRect(0.5, 0.5, width - 1, height - 1, 8, 8);
                            c.stroke();
                        }
                    }
                    Row {
                        anchors.centerIn: parent
                        spacing: QYTheme.spacingXs
                        QYSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "plus"
                            size: QYTheme.fontSizeCaption
                            color: QYTheme.accent
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.t.addPost
                            textFormat: Text.PlainText
                            color: QYTheme.accent
                            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                        }
                    }
                    QYPressArea {
                        name: root.t.addPost
                        anchors.fill: parent
                        onClicked: root.model.addAnchor()
                    }
                }
            }
            Text {
                objectName: "voice.versionLine"
                topPadding: QYTheme.spacingXxs
                text: root.model.versionLine
                textFormat: Text.PlainText
                color: QYTheme.textTertiary
                font.family: QYTheme.monospacedFamily
                font.pixelSize: QYTheme.fontSizeMini
            }
        }
    }

    RelearnModal {
        anchors.fill: parent
        visible: root.model.showRelearn
        model: root.model
    }
}
