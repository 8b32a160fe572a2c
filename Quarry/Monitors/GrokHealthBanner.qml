import QtQuick
import Quarry

// The strip shown while lead-finding through Grok is blocked or in doubt: harvesting through
// the user's X API key, a liveness check under way, or the usage limit with its two ways out.
Rectangle {
    id: root
    objectName: "monitors.grokBanner"
    required property var screen
    readonly property bool xApi: screen.grokBannerState === MonitorsScreenModel.GrokXApi

    color: QYTheme.surface
    implicitHeight: row.implicitHeight + QYTheme.spacingXxl

    Row {
        id: row
        x: QYTheme.spacingM
        y: QYTheme.spacingM
        width: parent.width - QYTheme.spacingXxl
        spacing: QYTheme.spacingS
        QYSymbol {
            name: root.xApi ? "checkmark.circle.fill" : "exclamationmark.octagon.fill"
            size: QYTheme.fontSizeMedium
            color: root.xApi ? QYTheme.accent : QYTheme.warn
        }
        Column {
            width: parent.width - QYTheme.sizeLPlus
            spacing: QYTheme.spacingS
            Text {
                objectName: "monitors.grokBanner.headline"
                width: parent.width
                text: root.screen.grokBannerHeadline
                wrapMode: Text.Wrap
                color: root.screen.grokBannerState === MonitorsScreenModel.GrokChecking
                           ? QYTheme.textSecondary : QYTheme.textPrimary
                font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.DemiBold)
            }
            Text {
                visible: !root.xApi
                width: parent.width
                text: root.screen.texts.grokPrice
                wrapMode: Text.Wrap
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
            }
            Text {
                visible: !root.xApi
                width: parent.width
                text: root.screen.texts.grokNote
                wrapMode: Text.Wrap
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
            }
            Row {
                visible: !root.xApi
                spacing: QYTheme.spacingXs
                Text {
                    objectName: "monitors.grokBanner.connect"
                    text: root.screen.texts.connectXApi
                    color: QYTheme.warn
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                    QYPressArea {
                        name: root.screen.texts.connectXApi
                        anchors.fill: parent
                        onClicked: root.screen.connectXApi()
                    }
                }
                Text {
                    text: root.screen.texts.or
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                }
                Text {
                    objectName: "monitors.grokBanner.usage"
                    text: root.screen.texts.openGrokUsage
                    color: QYTheme.warn
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                    QYPressArea {
                        name: root.screen.texts.openGrokUsage
                        role: Accessible.Link
                        anchors.fill: parent
                        onClicked: root.screen.openGrokUsage()
                    }
                }
            }
        }
    }
}
