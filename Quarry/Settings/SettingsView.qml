import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The settings panel: a header, and a scrolling list of the cards the model names, in its
// order; the contact sheet, the terms, the set-up guide and the hunt-off question above it.
Rectangle {
    id: root
    objectName: "settings"
    required property var model
    property var contact
    property var guide
    property var judge
    property var webhook
    property var terms
    signal close()
    signal openAgents()
    readonly property var t: model.texts

    width: QYTheme.settingsWidth
    height: QYTheme.settingsHeight
    radius: QYTheme.radiusXxl
    // Not clipped: the legal sheet is larger than the panel it opens over.
    color: QYTheme.surfaceRaised
    border.width: 1
    border.color: QYTheme.border

    Component.onCompleted: if (root.model.appeared) root.model.appeared()

    Item {
        id: header
        width: parent.width
        height: QYTheme.blockXl
        Text {
            x: QYTheme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            text: root.t.title
            color: QYTheme.textPrimary
            font: QYTheme.systemFont(QYTheme.fontSizeTitle, Font.DemiBold)
        }
        CloseButton {
            objectName: "settings.close"
            width: QYTheme.sizeXl
            height: QYTheme.sizeXl
            anchors.right: parent.right
            anchors.rightMargin: QYTheme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            onClicked: root.close()
        }
    }
    Rectangle { y: QYTheme.blockXl; width: parent.width; height: 1; color: QYTheme.border }

    Flickable {
        id: list
        objectName: "settings.list"
        Keys.onPressed: event => follow.key(event)
        QYFollowFocus {
            id: follow
            flickable: list
        }
        y: QYTheme.blockXl + 1
        width: parent.width
        height: parent.height - QYTheme.blockXl - 1
        contentHeight: cards.implicitHeight + QYTheme.spacingXxxl
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

        Column {
            id: cards
            x: QYTheme.spacingL
            y: QYTheme.spacingL
            width: list.width - QYTheme.spacingXxxl
            spacing: QYTheme.spacingM
            Repeater {
                model: root.model.cards
                delegate: Loader {
                    // A `SettingsModel.Card`.
                    required property int modelData
                    width: cards.width
                    sourceComponent: {
                        switch (modelData) {
                        case SettingsModel.CardHandOff: return handOffCard
                        case SettingsModel.CardEconomy: return economyCard
                        case SettingsModel.CardRelevanceJudge: return root.judge ? judgeCard : null
                        case SettingsModel.CardXApiKey: return xApiKeyCard
                        case SettingsModel.CardBackgroundHunting: return huntCard
                        case SettingsModel.CardNotifications: return notificationsCard
                        case SettingsModel.CardLeadsByEmail: return emailCard
                        case SettingsModel.CardMailServer: return mailServerCard
                        case SettingsModel.CardWebhook: return root.webhook ? webhookCard : null
                        case SettingsModel.CardSupport: return supportCards
                        }
                        return statusFooter
                    }
                }
            }
        }
    }

    Component {
        id: handOffCard
        SettingsCard {
            objectName: "settings.handOff"
            Item {
                width: parent.width
                height: Math.max(QYTheme.sizeLPlus, handOffText.implicitHeight)
                QYBrandMark {
                    x: QYTheme.spacingXxs
                    anchors.verticalCenter: parent.verticalCenter
                    height: QYTheme.sizeMPlus
                    ring: "on"
                }
                Column {
                    id: handOffText
                    x: QYTheme.sizeXxl
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: QYTheme.spacingXxs
                    Text {
                        text: root.t.handOffTitle
                        color: QYTheme.textPrimary
                        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.DemiBold)
                    }
                    Text {
                        text: root.t.handOffDetail
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                    }
                }
                QYSymbol {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.right"
                    size: QYTheme.fontSizeCaption
                    bold: true
                    color: QYTheme.textTertiary
                }
                QYPressArea {
                    name: root.t.handOffTitle
                    objectName: "settings.handOff.open"
                    anchors.fill: parent
                    anchors.margins: -QYTheme.spacingM
                    onClicked: root.openAgents()
                }
            }
        }
    }

    Component {
        id: economyCard
        SettingsCard {
            objectName: "settings.economy"
            Item {
                width: parent.width
                height: economyText.implicitHeight
                Column {
                    id: economyText
                    width: parent.width - QYTheme.spacingS - economySwitch.width
                    spacing: QYTheme.spacingXs
                    Text {
                        text: root.t.economyTitle
                        color: QYTheme.textPrimary
                        font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
                    }
                    Text {
                        width: parent.width
                        text: root.t.economyDetail
                        color: QYTheme.textSecondary
                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                        wrapMode: Text.Wrap
                    }
                    Text {
                        objectName: "settings.economy.budget"
                        text: root.model.budgetLine
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                    }
                    Text {
                        visible: root.model.showGrokLimitHint
                        width: parent.width
                        text: root.t.grokLimitHint
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                        wrapMode: Text.Wrap
                    }
                }
                SettingsSwitch {
                    id: economySwitch
                    objectName: "settings.economy.switch"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    value: root.model.economyOn
                    accessibleName: root.t.economyTitle
                    onFlipped: on => root.model.setEconomyOn(on)
                }
            }
        }
    }

    Component {
        id: judgeCard
        RelevanceJudgeCard {
            model: root.judge
        }
    }

    Component {
        id: xApiKeyCard
        XAPIKeyCard {
            model: root.model
        }
    }

    Component {
        id: huntCard
        ToggleCard {
            objectName: "settings.hunt"
            switchName: "settings.hunt.switch"
            icon: "moon.stars"
            title: root.t.huntTitle
            subtitle: root.t.huntDetail
            value: root.model.huntOn
            onToggled: on => root.model.setHuntOn(on)
            Text {
                visible: root.model.huntError !== ""
                width: parent.width
                text: root.model.huntError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: QYTheme.warn
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
            }
        }
    }

    Component {
        id: notificationsCard
        ToggleCard {
            objectName: "settings.notifications"
            switchName: "settings.notifications.switch"
            icon: "bell"
            title: root.t.notificationsTitle
            subtitle: root.t.notificationsDetail
            value: root.model.notificationsOn
            onToggled: on => root.model.setNotificationsOn(on)
            Text {
                visible: root.model.notificationsHint !== ""
                width: parent.width
                text: root.model.notificationsHint
                wrapMode: Text.Wrap
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
            }
        }
    }

    Component {
        id: emailCard
        ToggleCard {
            objectName: "settings.email"
            switchName: "settings.email.switch"
            icon: "paperplane"
            title: root.t.emailTitle
            subtitle: root.t.emailDetail
            value: root.model.emailOn
            onToggled: on => root.model.setEmailOn(on)
            DeliveryEmailBlock {
                width: parent.width
                model: root.model
            }
        }
    }

    Component {
        id: mailServerCard
        MailServerCard {
            model: root.model.mailServer
            title: root.t.emailTitle
            subtitle: root.t.emailDetail
        }
    }

    Component {
        id: webhookCard
        WebhookCard {
            model: root.webhook
        }
    }

    Component {
        id: supportCards
        SupportCards {
            model: root.model
        }
    }

    Component {
        id: statusFooter
        Item {
            objectName: "settings.footer"
            height: QYTheme.spacingXxl + QYTheme.spacingXxs
            QYSymbol {
                y: QYTheme.spacingXxs + (QYTheme.spacingXxl - height) / 2
                name: root.model.storageHealthy ? "checkmark.circle.fill"
                                                : "exclamationmark.triangle.fill"
                size: QYTheme.fontSizeMini
                color: root.model.storageHealthy ? QYTheme.textTertiary : QYTheme.warn
            }
            Text {
                objectName: "settings.footer.status"
                x: QYTheme.sizeSPlus
                y: QYTheme.spacingXxs
                height: QYTheme.sizeS
                verticalAlignment: Text.AlignVCenter
                text: root.model.footerText
                textFormat: Text.PlainText
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
            }
            Text {
                objectName: "settings.footer.terms"
                anchors.right: parent.right
                y: QYTheme.spacingXxs
                height: QYTheme.sizeS
                verticalAlignment: Text.AlignVCenter
                text: root.t.terms
                color: QYTheme.accent
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Medium)
                QYPressArea {
                    name: root.t.terms
                    role: Accessible.Link
                    anchors.fill: parent
                    onClicked: root.model.setShowLegal(true)
                }
            }
        }
    }

    // The sheets and the question lie over the panel, each while its flag is set; they hold the
    // keyboard, and Escape closes the front-most.
    QYKeyLayer {
        id: sheets
        anchors.fill: parent
        active: root.model.showingSheet
        onCloseRequested: root.model.dismissSheet()
        Rectangle {
            anchors.fill: parent
            visible: root.model.showingSheet
            color: QYTheme.black
            opacity: 0.5
            MouseArea {
                anchors.fill: parent
                onWheel: wheel => wheel.accepted = true
            }
        }
        Loader {
            anchors.centerIn: parent
            active: root.model.showContactSheet && root.contact !== undefined
            sourceComponent: ContactSupportSheet {
                model: root.contact
                onDismiss: root.model.setShowContactSheet(false)
            }
        }
        Loader {
            anchors.centerIn: parent
            active: root.model.showSetupGuide && root.guide !== undefined
            sourceComponent: XAPISetupGuideView {
                model: root.guide
                onDismiss: root.model.showSetupGuide = false
            }
        }
        Loader {
            anchors.centerIn: parent
            active: root.model.showLegal && root.terms !== undefined
            sourceComponent: LegalSheet {
                terms: root.terms
                onDismiss: root.model.setShowLegal(false)
            }
        }
        HuntOffAlert {
            anchors.centerIn: parent
            visible: root.model.showHuntOffAlert
            texts: root.t
            onCancel: root.model.cancelHuntOff()
            onTurnOff: root.model.confirmHuntOff()
        }
    }
}
