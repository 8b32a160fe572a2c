import QtQuick
import QtQuick.Controls.Basic
import Quarry

// Under the leads-by-email card: where leads go (with the offer to hunt around the clock), or
// the address entry with its error, or nothing.
Column {
    id: root
    required property var model
    readonly property var t: model.texts
    spacing: QYTheme.spacingXs

    Text {
        objectName: "settings.email.sendingTo"
        visible: root.model.emailBlock === SettingsModel.EmailCaptured
        width: parent.width
        text: root.model.sendingTo
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
    }
    Row {
        visible: root.model.emailBlock === SettingsModel.EmailCaptured && root.model.showAlwaysOn
        spacing: QYTheme.spacingXs
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.t.alwaysOnNote
            color: QYTheme.textTertiary
            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
        }
        Text {
            objectName: "settings.email.runAlwaysOn"
            anchors.verticalCenter: parent.verticalCenter
            text: root.t.alwaysOnAction
            color: QYTheme.accent
            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Medium)
            QYPressArea {
                name: root.t.alwaysOnAction
                onClicked: root.model.runAlwaysOn()
            }
        }
    }
    Row {
        visible: root.model.emailBlock === SettingsModel.EmailEntry
        width: parent.width
        spacing: QYTheme.spacingXs
        TextField {
            Accessible.name: placeholderText
            id: field
            objectName: "settings.email.address"
            width: parent.width - save.width - QYTheme.spacingXs
            height: QYTheme.sizeLPlus
            leftPadding: QYTheme.spacingL
            rightPadding: QYTheme.spacingL
            placeholderText: root.t.emailPlaceholder
            text: root.model.deliveryEmail
            color: QYTheme.textPrimary
            placeholderTextColor: QYTheme.textTertiary
            font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
            onTextEdited: root.model.deliveryEmail = text
            onAccepted: root.model.saveDeliveryEmail()
            background: Rectangle {
                radius: QYTheme.radiusM
                color: QYTheme.surfaceHover
                border.width: 1
                border.color: QYTheme.border
            }
        }
        QYButton {
            id: save
            objectName: "settings.email.save"
            anchors.verticalCenter: parent.verticalCenter
            kind: QYButtonKind.Primary
            title: root.model.saveTitle
            disabled: root.model.saving
            onClicked: root.model.saveDeliveryEmail()
        }
    }
    Text {
        objectName: "settings.email.error"
        visible: root.model.emailBlock === SettingsModel.EmailEntry && root.model.emailError !== ""
        width: parent.width
        text: root.model.emailError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: QYTheme.warn
        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
    }
}
