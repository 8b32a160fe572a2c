import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The webhook card, beside mail: the title, where new leads are posted now (the address with
// its secret parts hidden), the address field, Save, Send test and Forget, and what the last of
// them said.
SettingsCard {
    id: root
    objectName: "settings.webhook"
    required property var model
    readonly property var t: model.texts

    // Made afresh at every opening of the panel, so that the line starts from what is saved.
    Component.onCompleted: root.model.refresh()

    Column {
        width: parent.width
        spacing: QYTheme.spacingXs
        Text {
            text: root.t.title
            color: QYTheme.textPrimary
            font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
        }
        Text {
            width: parent.width
            text: root.t.detail
            color: QYTheme.textSecondary
            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "settings.webhook.status"
            width: parent.width
            text: root.model.statusLine
            textFormat: Text.PlainText
            color: QYTheme.textTertiary
            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
            wrapMode: Text.Wrap
        }
    }
    TextField {
        objectName: "settings.webhook.url"
        width: parent.width
        placeholderText: root.t.placeholder
        Accessible.name: root.t.urlLabel
        text: root.model.draft
        color: QYTheme.textPrimary
        placeholderTextColor: QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
        onTextEdited: root.model.draft = text
        onAccepted: root.model.save()
        background: Rectangle {
            radius: QYTheme.radiusM
            color: QYTheme.surfaceHover
            border.width: 1
            border.color: QYTheme.border
        }
    }
    Row {
        spacing: QYTheme.spacingS
        QYButton {
            objectName: "settings.webhook.save"
            kind: QYButtonKind.Primary
            title: root.t.save
            disabled: root.model.busy || root.model.draft.trim() === ""
            onClicked: root.model.save()
        }
        QYButton {
            objectName: "settings.webhook.test"
            visible: root.model.configured
            kind: QYButtonKind.Secondary
            title: root.t.test
            disabled: root.model.busy
            onClicked: root.model.test()
        }
        QYButton {
            objectName: "settings.webhook.forget"
            visible: root.model.configured
            kind: QYButtonKind.Secondary
            title: root.t.forget
            disabled: root.model.busy
            onClicked: root.model.forget()
        }
    }
    Text {
        objectName: "settings.webhook.message"
        visible: text !== ""
        width: parent.width
        text: root.model.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: root.model.messageTone === WebhookSettingsController.ToneWarn ? QYTheme.warn : QYTheme.accent
        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
    }
}
