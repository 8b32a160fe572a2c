import QtQuick
import Quarry

// What fills the empty feed while a run is under way: whom Grok hunts for, the run's progress
// as it streams in, and the offer to be notified when leads land.
Item {
    id: root
    objectName: "monitors.runningBody"
    required property var screen

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - QYTheme.blockXs, QYTheme.readingWidth)
        spacing: QYTheme.spacingXl

        Column {
            id: progress
            width: parent.width
            spacing: QYTheme.spacingM
            // Made when the view shows, so that the spinner turns only while it is seen.
            Repeater {
                model: root.visible ? 1 : 0
                QYSpinner {
                    activity: root.screen.model.running.runCurrentStep
                    // Not from `parent`: the Repeater takes it away before the spinner goes.
                    x: (progress.width - width) / 2
                    size: QYTheme.fontSizeScreenTitle
                    color: QYTheme.accent
                }
            }
            Text {
                objectName: "monitors.runningBody.headline"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width)
                text: root.screen.runningHeadline
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: QYTheme.textPrimary
                font: QYTheme.systemFont(QYTheme.fontSizeHeading, Font.DemiBold)
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, QYTheme.columnWidth, parent.width)
                text: root.screen.texts.explanation
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                lineHeightMode: Text.FixedHeight
                lineHeight: font.pixelSize * 1.2 + QYTheme.spacingXxs
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
            }
            Row {
                objectName: "monitors.runningBody.stats"
                visible: root.screen.showSearchStat
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: QYTheme.spacingXxs
                spacing: QYTheme.spacingXl
                Repeater {
                    model: [
                        { shown: root.screen.showSearchStat, value: root.screen.searchValue, label: root.screen.searchLabel },
                        { shown: root.screen.showPostsStat, value: root.screen.postsValue, label: root.screen.postsLabel }
                    ]
                    Column {
                        required property var modelData
                        visible: modelData.shown
                        spacing: 1
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: parent.modelData.value
                            color: QYTheme.accent
                            font: QYTheme.systemFont(QYTheme.fontSizeTitle, Font.DemiBold)
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: parent.modelData.label
                            color: QYTheme.textTertiary
                            font: QYTheme.systemFont(QYTheme.fontSizeMicro, Font.Normal)
                        }
                    }
                }
            }
            Text {
                objectName: "monitors.runningBody.step"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width)
                text: root.screen.model.running.runCurrentStep
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: QYTheme.textTertiary
                font.family: QYTheme.monospacedFamily
                font.pixelSize: QYTheme.fontSizeMini
            }
        }

        Rectangle {
            width: parent.width
            height: thoughts.height + QYTheme.spacingXxxl
            radius: QYTheme.radiusL
            color: QYTheme.background
            border.width: 1
            border.color: QYTheme.border
            LiveThoughts {
                id: thoughts
                objectName: "monitors.runningBody.thoughts"
                x: QYTheme.spacingL
                y: QYTheme.spacingL
                width: parent.width - QYTheme.spacingXxxl
                text: root.screen.model.running.runThoughts
                placeholder: root.screen.texts.thoughtsPlaceholder
                maxHeight: QYTheme.extentXxxl
            }
        }

        Column {
            objectName: "monitors.runningBody.notify"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(QYTheme.columnWidth, parent.width)
            spacing: QYTheme.spacingS
            Text {
                visible: root.screen.notifyOffer === MonitorsScreenModel.NotifyAsk
                width: parent.width
                text: root.screen.texts.notifyAsk
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
            }
            QYButton {
                objectName: "monitors.runningBody.notifyButton"
                visible: root.screen.notifyOffer === MonitorsScreenModel.NotifyAsk
                anchors.horizontalCenter: parent.horizontalCenter
                title: root.screen.texts.notifyButton
                glyph: "bell.badge"
                kind: QYButtonKind.Secondary
                onClicked: root.screen.requestNotifications()
            }
            Row {
                visible: root.screen.notifyOffer !== MonitorsScreenModel.NotifyAsk
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width)
                spacing: QYTheme.spacingXs
                readonly property bool denied: root.screen.notifyOffer === MonitorsScreenModel.NotifyDenied
                readonly property color tone: denied ? QYTheme.textTertiary : QYTheme.accent
                QYSymbol {
                    name: parent.denied ? "bell.slash" : "bell.badge.fill"
                    size: QYTheme.fontSizeMini
                    color: parent.tone
                }
                Text {
                    width: Math.min(implicitWidth, QYTheme.columnWidth - QYTheme.fontSizeBody)
                    text: parent.denied ? root.screen.texts.notifyDenied
                                        : root.screen.texts.notifyAllowed
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: parent.tone
                    font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                }
            }
        }
    }
}
