import QtQuick
import Quarry

// The compact strip above a non-empty feed while a run is under way: whom Grok hunts for, the
// run's last four steps and, once any have streamed, Grok's thoughts.
Rectangle {
    id: root
    objectName: "monitors.runningBanner"
    required property var screen

    color: QYTheme.background
    implicitHeight: column.implicitHeight + QYTheme.spacingXl

    Column {
        id: column
        x: QYTheme.spacingL
        y: QYTheme.spacingS
        width: parent.width - QYTheme.spacingXxxl
        spacing: QYTheme.spacingS

        Row {
            id: heading
            spacing: QYTheme.spacingS
            // Made when the banner shows, so that the spinner turns only while it is seen.
            Repeater {
                model: root.visible ? 1 : 0
                QYSpinner {
                    activity: root.screen.model.running.runCurrentStep
                    // Not from `parent`: the Repeater takes it away before the spinner goes.
                    y: (heading.height - height) / 2
                    size: QYTheme.fontSizeMedium
                    color: QYTheme.accent
                }
            }
            Column {
                spacing: QYTheme.spacingXs
                Text {
                    objectName: "monitors.runningBanner.title"
                    text: root.screen.runningHeadline
                    textFormat: Text.PlainText
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.DemiBold)
                }
                Text {
                    text: root.screen.texts.fewMinutes
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                }
            }
        }
        Column {
            id: steps
            objectName: "monitors.runningBanner.steps"
            width: parent.width
            spacing: QYTheme.spacingS
            Text {
                visible: root.screen.runningSteps.length === 0
                text: root.screen.texts.queued
                color: QYTheme.textTertiary
                font.family: QYTheme.monospacedFamily
                font.pixelSize: QYTheme.fontSizeMini
                font.weight: Font.Medium
            }
            Repeater {
                model: root.screen.runningSteps
                Row {
                    id: step
                    required property var modelData
                    // Not from `parent`: the Repeater takes a step's row away before it goes.
                    width: steps.width
                    spacing: QYTheme.spacingXs
                    Text {
                        width: QYTheme.stepLabelWidth
                        text: step.modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: QYTheme.accent
                        font.family: QYTheme.monospacedFamily
                        font.pixelSize: QYTheme.fontSizeMicro
                        font.weight: Font.DemiBold
                    }
                    Text {
                        width: parent.width - QYTheme.editorMinHeight
                        text: step.modelData.detail
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: QYTheme.textSecondary
                        font.family: QYTheme.monospacedFamily
                        font.pixelSize: QYTheme.fontSizeMini
                    }
                }
            }
        }
        Rectangle {
            visible: root.screen.model.running.runThoughts !== ""
            width: parent.width
            height: thoughts.height + QYTheme.spacingXl
            radius: QYTheme.radiusM
            color: QYTheme.surface
            LiveThoughts {
                id: thoughts
                objectName: "monitors.runningBanner.thoughts"
                x: QYTheme.spacingS
                y: QYTheme.spacingS
                width: parent.width - QYTheme.spacingXl
                text: root.screen.model.running.runThoughts
                placeholder: root.screen.texts.thinking
                maxHeight: QYTheme.thoughtsMaxHeight
            }
        }
    }
}
