import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Quarry

// The first-run consent screen: the terms in a card, an agreement switch, "Accept" once the
// switch is on, "Decline & Quit".
Item {
    id: root
    objectName: "termsConsent"
    required property TermsConsentModel terms
    property bool agreed: false
    signal accepted()
    signal declined()
    // The terms scroll by Page Up and Page Down from any of the screen's controls, and from the
    // screen itself, which holds the keyboard from the start (Tab goes on to the switch).
    Keys.onPressed: event => follow.key(event)
    Component.onCompleted: forceActiveFocus()
    // What a screen reader names as the screen takes the keyboard: the terms, read on by Page Down.
    Accessible.role: Accessible.Document
    Accessible.name: root.terms.title
    Accessible.description: qsTr("Page Down reads on; Tab goes to the agreement switch.")
    QYFollowFocus {
        id: follow
        flickable: termsScroll.contentItem as Flickable
    }

    Rectangle {
        anchors.fill: parent
        color: QYTheme.black
    }

    RectangularGlow {
        anchors.fill: card
        anchors.topMargin: QYTheme.spacingXl
        anchors.bottomMargin: -QYTheme.spacingXl
        glowRadius: 30
        spread: 0
        color: Qt.rgba(0, 0, 0, 0.5)
        cornerRadius: QYTheme.radiusXxl + glowRadius
    }

    Rectangle {
        id: card
        objectName: "termsConsent.card"
        anchors.centerIn: parent
        width: Math.min(QYTheme.termsWidth, root.width - 2 * QYTheme.blockXs)
        height: Math.min(QYTheme.termsHeight, root.height - 2 * QYTheme.blockXs)
        radius: QYTheme.radiusXxl
        color: QYTheme.surfaceRaised
        clip: true

        Column {
            anchors.fill: parent

            Item {
                width: parent.width
                height: QYTheme.blockXl
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: QYTheme.spacingXxl
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: QYTheme.spacingS
                    Item {
                        width: QYTheme.sizeLPlus
                        height: QYTheme.sizeMPlus
                        anchors.verticalCenter: parent.verticalCenter
                        QYBrandMark {
                            anchors.centerIn: parent
                            height: QYTheme.sizeMPlus
                            ring: "on"
                        }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: QYTheme.spacingXxs
                        Text {
                            text: root.terms.title
                            color: QYTheme.textPrimary
                            font: QYTheme.systemFont(QYTheme.fontSizeSheetTitle, Font.DemiBold)
                        }
                        Text {
                            text: root.terms.subtitle
                            color: QYTheme.textTertiary
                            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                        }
                    }
                }
                Text {
                    anchors.right: parent.right
                    anchors.rightMargin: QYTheme.spacingXxl
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.terms.versionLabel
                    color: QYTheme.textTertiary
                    font.family: QYTheme.monospacedFamily
                    font.pixelSize: QYTheme.fontSizeMini
                    font.weight: Font.Medium
                }
            }
            Rectangle { width: parent.width; height: 1; color: QYTheme.border }

            ScrollView {
                id: termsScroll
                objectName: "termsConsent.terms"
                width: parent.width
                height: card.height - QYTheme.blockXl - QYTheme.spacingXxs - footer.height
                clip: true
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                background: Rectangle { color: QYTheme.surface }
                contentWidth: availableWidth

                LegalProse {
                    x: QYTheme.spacingXxl
                    y: QYTheme.spacingXl
                    width: parent.width - QYTheme.sizeXxl
                    blocks: root.terms.blocks
                    bottomPadding: QYTheme.spacingXl
                }
            }

            Rectangle { width: parent.width; height: 1; color: QYTheme.border }

            Column {
                id: footer
                width: parent.width
                padding: QYTheme.spacingXxl
                spacing: QYTheme.spacingM
                QYToggle {
                    objectName: "termsConsent.agree"
                    width: parent.width - QYTheme.sizeXxl
                    label: root.terms.agreementLabel
                    isOn: root.agreed
                    onIsOnChanged: root.agreed = isOn
                }
                Item {
                    width: parent.width - QYTheme.sizeXxl
                    height: QYTheme.sizeLPlus
                    Row {
                        anchors.right: parent.right
                        spacing: QYTheme.spacingS
                        QYButton {
                            objectName: "termsConsent.decline"
                            title: root.terms.declineTitle
                            kind: QYButtonKind.Ghost
                            onClicked: root.declined()
                        }
                        QYButton {
                            objectName: "termsConsent.accept"
                            title: root.terms.acceptTitle
                            glyph: "checkmark"
                            kind: QYButtonKind.Primary
                            disabled: !root.agreed
                            onClicked: if (root.agreed) root.accepted()
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.fill: card
        radius: QYTheme.radiusXxl
        color: "transparent"
        border.width: 1
        border.color: QYTheme.border
    }
}
