import QtQuick
import Quarry

// The leads-by-email card without an e-mail service: the switch, and while it is on the user's
// own mail server as a form (server and port, security, user and password, from and to) with
// "Save", "Send test e-mail" and the result line.
ToggleCard {
    id: root
    objectName: "settings.mail"
    required property var model
    readonly property var t: model.texts
    readonly property int gap: QYTheme.spacingM
    readonly property real half: (width - 28 - 16 - gap) / 2
    switchName: "settings.mail.switch"
    icon: "paperplane"
    value: root.model.on
    onToggled: on => root.model.setOn(on)

    Column {
        visible: root.model.on
        width: parent.width
        spacing: QYTheme.spacingS
        topPadding: QYTheme.spacingXs

        Row {
            spacing: root.gap
            MailFormField {
                width: root.half * 2 - QYTheme.editorMinHeight
                fieldName: "settings.mail.host"
                label: root.t.hostLabel
                placeholder: root.t.hostPlaceholder
                value: root.model.host
                flagged: root.model.errorField === MailServerController.HostField
                onEdited: text => root.model.host = text
                onAccepted: root.model.save()
            }
            MailFormField {
                width: QYTheme.fieldWidthXs
                fieldName: "settings.mail.port"
                label: root.t.portLabel
                value: root.model.port
                flagged: root.model.errorField === MailServerController.PortField
                onEdited: text => root.model.port = text
                onAccepted: root.model.save()
            }
        }
        Column {
            width: parent.width
            spacing: QYTheme.spacingXxs
            Text {
                text: root.t.securityLabel
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Medium)
            }
            QYSegmentedPicker {
                objectName: "settings.mail.security"
                width: root.half * 2 + root.gap
                segments: root.model.securities
                selection: root.model.security
                onSelectionChanged: {
                    if (selection === root.model.security) return
                    const wanted = selection
                    selection = Qt.binding(function () { return root.model.security })
                    root.model.security = wanted
                }
            }
        }
        Row {
            spacing: root.gap
            MailFormField {
                width: root.half
                fieldName: "settings.mail.username"
                label: root.t.usernameLabel
                placeholder: root.t.usernamePlaceholder
                value: root.model.username
                flagged: root.model.errorField === MailServerController.UsernameField
                onEdited: text => root.model.username = text
                onAccepted: root.model.save()
            }
            MailFormField {
                width: root.half
                fieldName: "settings.mail.password"
                label: root.t.passwordLabel
                placeholder: root.model.passwordPlaceholder
                secret: true
                value: root.model.password
                flagged: root.model.errorField === MailServerController.PasswordField
                onEdited: text => root.model.password = text
                onAccepted: root.model.save()
            }
        }
        Row {
            spacing: root.gap
            MailFormField {
                width: root.half
                fieldName: "settings.mail.from"
                label: root.t.fromLabel
                placeholder: root.t.fromPlaceholder
                value: root.model.fromAddress
                flagged: root.model.errorField === MailServerController.FromField
                onEdited: text => root.model.fromAddress = text
                onAccepted: root.model.save()
            }
            MailFormField {
                width: root.half
                fieldName: "settings.mail.to"
                label: root.t.toLabel
                placeholder: root.t.toPlaceholder
                value: root.model.toAddress
                flagged: root.model.errorField === MailServerController.ToField
                onEdited: text => root.model.toAddress = text
                onAccepted: root.model.save()
            }
        }
        Row {
            spacing: QYTheme.spacingS
            QYButton {
                objectName: "settings.mail.save"
                kind: QYButtonKind.Primary
                title: root.model.saveTitle
                disabled: root.model.busy
                onClicked: root.model.save()
            }
            QYButton {
                objectName: "settings.mail.test"
                kind: QYButtonKind.Secondary
                title: root.model.testTitle
                disabled: root.model.busy
                onClicked: root.model.sendTest()
            }
        }
        Text {
            objectName: "settings.mail.result"
            visible: root.model.result !== ""
            width: parent.width
            text: root.model.result
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: root.model.resultTone === MailServerController.ToneAccent ? QYTheme.accent
                 : root.model.resultTone === MailServerController.ToneWarn ? QYTheme.warn
                 : QYTheme.textTertiary
            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
        }
        Text {
            objectName: "settings.mail.outbox"
            visible: root.model.outboxLine !== ""
            width: parent.width
            text: root.model.outboxLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: QYTheme.warn
            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
        }
    }
}
