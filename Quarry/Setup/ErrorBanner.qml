import QtQuick
import Quarry

// An error as a red banner: its code, its message and, when it has one, what an agent should
// do; nothing else of it.
Rectangle {
    id: root
    // {code, message, agentAction}.
    property var envelope
    readonly property string agentAction: envelope && envelope.agentAction ? envelope.agentAction
                                                                           : ""

    height: column.implicitHeight + QYTheme.spacingXxxl
    radius: QYTheme.radiusM
    color: QYTheme.dangerSoft
    border.width: 1
    border.color: Qt.rgba(QYTheme.danger.r, QYTheme.danger.g, QYTheme.danger.b, 0.4)

    Column {
        id: column
        x: QYTheme.spacingL
        y: QYTheme.spacingL
        width: root.width - QYTheme.spacingXxxl
        spacing: QYTheme.spacingS

        Row {
            spacing: QYTheme.spacingS
            QYSymbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "exclamationmark.triangle.fill"
                size: QYTheme.fontSizeMini
                color: QYTheme.danger
            }
            Text {
                objectName: root.objectName + ".code"
                anchors.verticalCenter: parent.verticalCenter
                text: root.envelope ? root.envelope.code : ""
                textFormat: Text.PlainText
                color: QYTheme.danger
                font.family: QYTheme.monospacedFamily
                font.pixelSize: QYTheme.fontSizeMini
                font.weight: Font.DemiBold
            }
        }
        Text {
            objectName: root.objectName + ".message"
            width: parent.width
            text: root.envelope ? root.envelope.message : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: QYTheme.textSecondary
            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
        }
        Text {
            visible: root.agentAction !== ""
            width: parent.width
            text: root.agentAction
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: QYTheme.textTertiary
            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
        }
    }
}
