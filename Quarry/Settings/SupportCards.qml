import QtQuick
import Quarry

// The error-report card and the contact card.
Column {
    id: root
    required property var model
    readonly property var t: model.texts
    spacing: QYTheme.spacingM

    ToggleCard {
        objectName: "settings.reports"
        switchName: "settings.reports.switch"
        width: parent.width
        icon: "exclamationmark.bubble"
        title: root.t.reportsTitle
        subtitle: root.t.reportsDetail
        value: root.model.errorReportingOn
        onToggled: on => root.model.setErrorReportingOn(on)
    }
    SettingsCard {
        objectName: "settings.contact"
        width: parent.width
        Item {
            width: parent.width
            height: Math.max(contactText.implicitHeight, contact.height)
            Item {
                width: QYTheme.sizeMPlus
                height: QYTheme.sizeSPlus
                QYSymbol {
                    anchors.centerIn: parent
                    name: "lifepreserver"
                    size: QYTheme.fontSizeBody
                    color: QYTheme.textSecondary
                }
            }
            Column {
                id: contactText
                x: QYTheme.sizeXl
                spacing: QYTheme.spacingXxs
                Text {
                    text: root.t.contactTitle
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.DemiBold)
                }
                Text {
                    text: root.t.contactDetail
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                }
            }
            QYButton {
                id: contact
                objectName: "settings.contact.open"
                anchors.right: parent.right
                title: root.t.contactAction
                kind: QYButtonKind.Secondary
                onClicked: root.model.setShowContactSheet(true)
            }
        }
    }
}
