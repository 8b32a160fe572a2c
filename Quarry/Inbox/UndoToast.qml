import QtQuick
import Qt5Compat.GraphicalEffects
import Quarry

// The floating capsule after an archive: its label, "Undo" and a close button.
Item {
    id: root
    objectName: "inbox.undoToast"
    property string label
    property string undoTitle
    signal undo()
    signal dismiss()
    function focusUndo() { undoArea.forceActiveFocus(Qt.OtherFocusReason) }

    implicitWidth: row.implicitWidth + QYTheme.spacingXxxl
    implicitHeight: row.implicitHeight + QYTheme.spacingXl

    // The shadow: black at 0.4, blurred 16, 6 down.
    RectangularGlow {
        anchors.fill: parent
        anchors.topMargin: QYTheme.spacingS
        anchors.bottomMargin: -QYTheme.spacingS
        glowRadius: 8
        spread: 0
        cornerRadius: height / 2 + glowRadius
        color: Qt.rgba(0, 0, 0, 0.4)
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: QYTheme.surfaceHover
        border.width: 1
        border.color: QYTheme.border
    }
    Row {
        id: row
        x: QYTheme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        spacing: QYTheme.spacingM
        Text {
            objectName: "inbox.undoToast.label"
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            textFormat: Text.PlainText
            color: QYTheme.textPrimary
            font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Medium)
        }
        Text {
            objectName: "inbox.undo"
            anchors.verticalCenter: parent.verticalCenter
            text: root.undoTitle
            color: QYTheme.accent
            font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.DemiBold)
            QYPressArea {
                id: undoArea
                name: root.undoTitle
                anchors.fill: parent
                anchors.margins: -QYTheme.spacingXs
                onClicked: root.undo()
            }
        }
        Item {
            objectName: "inbox.undoToast.close"
            anchors.verticalCenter: parent.verticalCenter
            width: close.implicitWidth
            height: close.implicitHeight
            QYSymbol {
                id: close
                name: "xmark"
                size: QYTheme.fontSizeMini
                bold: true
                color: QYTheme.textTertiary
            }
            QYPressArea {
                name: qsTr("Dismiss")
                anchors.fill: parent
                anchors.margins: -QYTheme.spacingS
                onClicked: root.dismiss()
            }
        }
    }
}
