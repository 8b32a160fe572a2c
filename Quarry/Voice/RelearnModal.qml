import QtQuick
import Quarry

// The panel that relearns the voice: which X handle to learn from, then Grok's thoughts while
// the run goes on. Closing it never stops a run. While open it holds the keyboard, opening on
// the handle; Escape closes it.
QYKeyLayer {
    id: root
    objectName: "relearn"
    required property var model
    readonly property var t: model.texts

    active: root.model.showRelearn
    onCloseRequested: root.close()
    onActiveChanged: if (active && handle.visible) handle.forceActiveFocus(Qt.OtherFocusReason)

    function close() { root.model.showRelearn = false; }

    Rectangle {
        objectName: "relearn.backdrop"
        anchors.fill: parent
        color: QYTheme.canvas
        opacity: 0.72
        MouseArea {
            anchors.fill: parent
            onClicked: root.close()
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 540
        height: column.height + 32
        radius: QYTheme.radiusXxl
        color: QYTheme.background
        border.width: 1
        border.color: QYTheme.borderStrong
        MouseArea { anchors.fill: parent }

        Column {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: QYTheme.spacingL

            Item {
                width: parent.width
                height: Math.max(title.height, closeButton.height)
                Text {
                    id: title
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.model.relearnPanelTitle
                    textFormat: Text.PlainText
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeHeading, Font.DemiBold)
                }
                Item {
                    id: closeButton
                    objectName: "relearn.close"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    QYSymbol {
                        anchors.centerIn: parent
                        name: "xmark"
                        size: 12
                        bold: true
                        color: QYTheme.textTertiary
                    }
                    QYPressArea {
                        name: qsTr("Close")
                        anchors.fill: parent
                        onClicked: root.close()
                    }
                }
            }

            // The entry state.
            Column {
                visible: !root.model.relearnStreaming
                width: parent.width
                spacing: QYTheme.spacingL
                Text {
                    width: parent.width
                    text: root.t.relearnExplain
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                }
                Rectangle {
                    width: parent.width
                    height: 40
                    radius: QYTheme.radiusM
                    color: QYTheme.background
                    border.width: 1
                    border.color: QYTheme.border
                    Text {
                        id: at
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.t.at
                        textFormat: Text.PlainText
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(QYTheme.fontSizeBody, Font.Normal)
                    }
                    TextInput {
                        id: handle
                        objectName: "relearn.handle"
                        activeFocusOnTab: true
                        Accessible.name: qsTr("Your X handle")
                        x: at.x + at.width + 6
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - x - 12
                        text: root.model.relearnHandle
                        color: QYTheme.textPrimary
                        selectionColor: QYTheme.accent
                        font: QYTheme.systemFont(QYTheme.fontSizeBody, Font.Normal)
                        clip: true
                        onTextEdited: root.model.relearnHandle = text
                        onAccepted: root.model.startRelearn()
                        Text {
                            visible: handle.text === ""
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.t.handlePlaceholder
                            textFormat: Text.PlainText
                            color: QYTheme.textTertiary
                            font: handle.font
                        }
                    }
                }
                Row {
                    anchors.right: parent.right
                    spacing: QYTheme.spacingS
                    QYButton {
                        objectName: "relearn.cancel"
                        title: root.t.cancel
                        kind: "secondary"
                        onClicked: root.close()
                    }
                    QYButton {
                        objectName: "relearn.start"
                        title: root.t.relearn
                        glyph: "arrow.clockwise"
                        kind: "primary"
                        disabled: !root.model.canStartRelearn
                        onClicked: root.model.startRelearn()
                    }
                }
            }

            // The streaming state.
            Column {
                visible: root.model.relearnStreaming
                width: parent.width
                spacing: QYTheme.spacingL
                Row {
                    spacing: QYTheme.spacingS
                    QYSpinner {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 14
                        color: QYTheme.accent
                    }
                    Text {
                        objectName: "relearn.status"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.model.relearnStatusLine
                        textFormat: Text.PlainText
                        color: QYTheme.textSecondary
                        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                    }
                }
                Rectangle {
                    width: parent.width
                    height: thoughts.height + 16
                    radius: QYTheme.radiusM
                    color: QYTheme.surface
                    border.width: 1
                    border.color: QYTheme.border
                    LiveThoughts {
                        id: thoughts
                        objectName: "relearn.thoughts"
                        x: 8
                        y: 8
                        width: parent.width - 16
                        text: root.model.relearnThoughts
                        placeholder: root.t.connecting
                        maxHeight: 200
                    }
                }
                Item {
                    width: parent.width
                    height: background.height
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - background.width - 6
                        text: root.t.backgroundNote
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                    }
                    QYButton {
                        id: background
                        objectName: "relearn.background"
                        anchors.right: parent.right
                        title: root.t.background
                        glyph: "arrow.right"
                        kind: "ghost"
                        onClicked: root.close()
                    }
                }
            }
        }
    }
}
