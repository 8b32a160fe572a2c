import QtQuick
import Quarry

// The offer to send caught leads to the user's inbox: an address field, "Send my leads" and
// "Not now". The e-mail capture controller does the work; the typed address lives here only.
Rectangle {
    id: root
    objectName: "monitors.delivery"
    required property var screen

    color: QYTheme.surfaceHover
    implicitHeight: Math.max(labels.implicitHeight, QYTheme.sizeLPlus) + QYTheme.spacingXl

    Row {
        x: QYTheme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - QYTheme.spacingXxxl
        spacing: QYTheme.spacingS
        QYSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "paperplane.fill"
            size: QYTheme.fontSizeSmall
            bold: true
            color: QYTheme.textPrimary
        }
        Column {
            id: labels
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - QYTheme.fontSizeSmall - QYTheme.spacingS - QYTheme.spacingS - QYTheme.spacingS - controls.width
            spacing: QYTheme.spacingXxs
            Text {
                width: parent.width
                text: root.screen.texts.deliveryTitle
                elide: Text.ElideRight
                color: QYTheme.textPrimary
                font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.DemiBold)
            }
            Text {
                width: parent.width
                text: root.screen.texts.deliveryDetail
                wrapMode: Text.Wrap
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
            }
            Text {
                objectName: "monitors.delivery.error"
                visible: root.screen.deliveryError !== ""
                width: parent.width
                text: root.screen.deliveryError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: QYTheme.warn
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
            }
        }
        Row {
            id: controls
            anchors.verticalCenter: parent.verticalCenter
            spacing: QYTheme.spacingS
            Rectangle {
                width: QYTheme.extentL
                height: QYTheme.sizeLPlus
                radius: QYTheme.radiusM
                color: QYTheme.surfaceRaised
                border.width: 1
                border.color: QYTheme.border
                TextInput {
                    id: address
                    objectName: "monitors.delivery.address"
                    activeFocusOnTab: true
                    Accessible.name: placeholderText
                    readonly property string placeholderText: root.screen.texts.deliveryPlaceholder
                    x: QYTheme.spacingL
                    width: parent.width - QYTheme.spacingXxxl
                    anchors.verticalCenter: parent.verticalCenter
                    clip: true
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                    onAccepted: root.screen.submitEmail(text)
                    Text {
                        visible: address.text === ""
                        text: address.placeholderText
                        color: QYTheme.textTertiary
                        font: address.font
                    }
                }
            }
            QYButton {
                objectName: "monitors.delivery.send"
                anchors.verticalCenter: parent.verticalCenter
                title: root.screen.deliverySubmitTitle
                kind: QYButtonKind.Primary
                disabled: root.screen.deliverySubmitting
                onClicked: root.screen.submitEmail(address.text)
            }
            Text {
                objectName: "monitors.delivery.notNow"
                anchors.verticalCenter: parent.verticalCenter
                text: root.screen.texts.notNow
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                QYPressArea {
                    name: root.screen.texts.notNow
                    onClicked: root.screen.dismissEmail()
                }
            }
        }
    }
}
