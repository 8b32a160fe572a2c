import QtQuick
import Quarry

// A shell command in a framed row, at most two lines, with a copy control that says "Copied"
// for a moment after each press; every press schedules its own reset.
Column {
    id: root
    required property var texts
    property string command
    property string label
    property string copyTitle
    property int resetMs: QYTheme.copiedDuration
    property bool copied: false
    signal copy()
    spacing: QYTheme.spacingS

    function press() {
        root.copy();
        root.copied = true;
        reset.createObject(root);
    }

    Component {
        id: reset
        Timer {
            interval: root.resetMs
            running: true
            onTriggered: {
                root.copied = false;
                destroy();
            }
        }
    }

    Text {
        visible: root.label !== ""
        text: root.label
        textFormat: Text.PlainText
        color: QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.DemiBold)
    }
    Rectangle {
        width: root.width
        height: Math.max(commandText.height, copyButton.height) + QYTheme.spacingXxxl
        radius: QYTheme.radiusM
        color: QYTheme.background
        border.width: 1
        border.color: QYTheme.border

        // Selectable, and cut after its second line.
        TextEdit {
            id: commandText
            objectName: root.objectName + ".command"
            x: QYTheme.spacingXl
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - QYTheme.sizeL - copyButton.width - QYTheme.spacingS
            height: Math.min(contentHeight, 2 * lines.lineSpacing)
            clip: true
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAnywhere
            text: root.command
            color: QYTheme.textPrimary
            selectionColor: QYTheme.accent
            font.family: QYTheme.monospacedFamily
            font.pixelSize: QYTheme.fontSizeCaption
            FontMetrics {
                id: lines
                font: commandText.font
            }
        }
        QYButton {
            id: copyButton
            objectName: root.objectName + ".copy"
            anchors.right: parent.right
            anchors.rightMargin: QYTheme.spacingXl
            anchors.verticalCenter: parent.verticalCenter
            kind: QYButtonKind.Secondary
            title: root.copied ? root.texts.copied : root.copyTitle
            glyph: root.copied ? "checkmark" : "doc.on.doc"
            onClicked: root.press()
        }
    }
}
