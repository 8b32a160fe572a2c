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
        width: QYTheme.sheetWidthL
        height: column.height + QYTheme.sizeXxl
        radius: QYTheme.radiusXxl
        color: QYTheme.background
        border.width: 1
        border.color: QYTheme.borderStrong
        MouseArea { anchors.fill: parent }

        Column {
            id: column
            x: QYTheme.spacingXxl
            y: QYTheme.spacingXxl
            width: parent.width - QYTheme.sizeXxl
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
                    width: QYTheme.sizeM
                    height: QYTheme.sizeM
                    QYSymbol {
                        anchors.centerIn: parent
                        name: "xmark"
                        size: QYTheme.fontSizeCaption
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
                    height: QYTheme.blockXs
                    radius: QYTheme.radiusM
                    color: QYTheme.background
                    border.width: 1
                    border.color: QYTheme.border
                    Text {
                        id: at
                        x: QYTheme.spacingXl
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
                        x: at.x + at.width + QYTheme.spacingS
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - x - QYTheme.spacingXl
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
                        kind: QYButtonKind.Secondary
                        onClicked: root.close()
                    }
                    QYButton {
                        objectName: "relearn.start"
                        title: root.t.relearn
                        glyph: "arrow.clockwise"
                        kind: QYButtonKind.Primary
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
                        size: QYTheme.fontSizeMedium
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
                    height: thoughts.height + QYTheme.spacingXxl
                    radius: QYTheme.radiusM
                    color: QYTheme.surface
                    border.width: 1
                    border.color: QYTheme.border
                    LiveThoughts {
                        id: thoughts
                        objectName: "relearn.thoughts"
                        x: QYTheme.spacingM
                        y: QYTheme.spacingM
                        width: parent.width - QYTheme.spacingXxl
                        text: root.model.relearnThoughts
                        placeholder: root.t.connecting
                        maxHeight: QYTheme.extentXl
                    }
                }
                Item {
                    width: parent.width
                    height: background.height
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - background.width - QYTheme.spacingS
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
                        kind: QYButtonKind.Ghost
                        onClicked: root.close()
                    }
                }
            }
        }
    }
}
