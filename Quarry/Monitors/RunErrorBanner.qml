import QtQuick
import Quarry

// The strip after a failed run: the failure's message, Retry when it may help, and the report
// area (an automatic report, the offer to send or save one, or how it went, with the saved
// one's copy and show links).
Rectangle {
    id: root
    objectName: "monitors.runError"
    required property var screen

    color: QYTheme.surface
    implicitHeight: row.implicitHeight + QYTheme.spacingXxl

    Row {
        id: row
        x: QYTheme.spacingM
        y: QYTheme.spacingM
        width: parent.width - QYTheme.spacingXxl
        spacing: QYTheme.spacingS
        QYSymbol {
            name: "exclamationmark.triangle.fill"
            size: QYTheme.fontSizeSmall
            color: QYTheme.warn
        }
        Column {
            width: parent.width - QYTheme.fontSizeSmall - QYTheme.spacingXl
            spacing: QYTheme.spacingS
            Text {
                objectName: "monitors.runError.message"
                width: parent.width
                text: root.screen.runErrorMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: QYTheme.textPrimary
                font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
            }
            Row {
                spacing: QYTheme.spacingS
                Text {
                    objectName: "monitors.runError.retry"
                    visible: root.screen.showRetry
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.screen.texts.retry
                    color: QYTheme.accent
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                    QYPressArea {
                        name: root.screen.texts.retry
                        anchors.fill: parent
                        onClicked: root.screen.model.running.runNow(true)
                    }
                }
                Text {
                    objectName: "monitors.runError.send"
                    visible: root.screen.reportState === MonitorsScreenModel.ReportOffer
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.screen.sendReportTitle
                    color: QYTheme.accent
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                    QYPressArea {
                        name: root.screen.sendReportTitle
                        anchors.fill: parent
                        onClicked: root.screen.sendReport()
                    }
                }
            }
            Text {
                objectName: "monitors.runError.report"
                visible: root.screen.reportText !== ""
                width: parent.width
                text: root.screen.reportText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
            }
            Row {
                visible: root.screen.canCopyReport
                spacing: QYTheme.spacingL
                Text {
                    objectName: "monitors.runError.copyReport"
                    text: root.screen.copyReportTitle
                    color: QYTheme.accent
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                    QYPressArea {
                        name: root.screen.copyReportTitle
                        anchors.fill: parent
                        onClicked: root.screen.copyReport()
                    }
                }
                Text {
                    objectName: "monitors.runError.showFile"
                    visible: root.screen.reportSaved
                    text: root.screen.texts.showReportFile
                    color: QYTheme.accent
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                    QYPressArea {
                        name: root.screen.texts.showReportFile
                        anchors.fill: parent
                        onClicked: root.screen.showReportFile()
                    }
                }
            }
        }
    }
}
