import QtQuick
import Quarry

// The question before background hunting is turned off while monitors mail their leads.
Rectangle {
    id: root
    objectName: "settings.huntOffAlert"
    required property var texts
    signal cancel()
    signal turnOff()
    width: 320
    height: column.implicitHeight + 24
    radius: QYTheme.radiusXl
    color: QYTheme.surfaceRaised
    border.width: 1
    border.color: QYTheme.border

    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: QYTheme.spacingM
        Text {
            text: root.texts.huntOffTitle
            color: QYTheme.textPrimary
            font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
        }
        Text {
            width: parent.width
            text: root.texts.huntOffMessage
            wrapMode: Text.Wrap
            color: QYTheme.textSecondary
            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
        }
        Row {
            anchors.right: parent.right
            spacing: QYTheme.spacingS
            QYButton {
                objectName: "settings.huntOffAlert.cancel"
                title: root.texts.cancel
                kind: "secondary"
                onClicked: root.cancel()
            }
            QYButton {
                objectName: "settings.huntOffAlert.turnOff"
                title: root.texts.turnOff
                kind: "danger"
                onClicked: root.turnOff()
            }
        }
    }
}
