import QtQuick
import Quarry

// The question before background hunting is turned off while monitors mail their leads.
Rectangle {
    id: root
    objectName: "settings.huntOffAlert"
    required property var texts
    signal cancel()
    signal turnOff()
    width: QYTheme.alertWidth
    height: column.implicitHeight + QYTheme.sizeL
    radius: QYTheme.radiusXl
    color: QYTheme.surfaceRaised
    border.width: 1
    border.color: QYTheme.border

    Column {
        id: column
        x: QYTheme.spacingXl
        y: QYTheme.spacingXl
        width: parent.width - QYTheme.sizeL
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
                kind: QYButtonKind.Secondary
                onClicked: root.cancel()
            }
            QYButton {
                objectName: "settings.huntOffAlert.turnOff"
                title: root.texts.turnOff
                kind: QYButtonKind.Danger
                onClicked: root.turnOff()
            }
        }
    }
}
