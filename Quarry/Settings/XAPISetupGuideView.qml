import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The guide to an X API Bearer token: the prompt to copy into another AI, then five steps by
// hand, in a 480 x 520 sheet.
Rectangle {
    id: root
    objectName: "xApiGuide"
    required property XAPISetupGuide model
    readonly property var t: model.texts
    signal dismiss()
    width: QYTheme.sheetWidth
    height: QYTheme.sheetHeight
    radius: QYTheme.radiusXl
    clip: true
    color: QYTheme.surfaceRaised
    border.width: 1
    border.color: QYTheme.border

    Component.onCompleted: if (root.model.reset) root.model.reset()

    Item {
        width: parent.width
        height: QYTheme.blockXl
        Text {
            x: QYTheme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            text: root.t.title
            color: QYTheme.textPrimary
            font: QYTheme.systemFont(QYTheme.fontSizeSheetTitle, Font.DemiBold)
        }
        CloseButton {
            objectName: "xApiGuide.close"
            width: QYTheme.sizeXl
            height: QYTheme.sizeXl
            anchors.right: parent.right
            anchors.rightMargin: QYTheme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            onClicked: root.dismiss()
        }
    }
    Rectangle { y: QYTheme.blockXl; width: parent.width; height: 1; color: QYTheme.border }
    Flickable {
        id: scroller
        Keys.onPressed: event => follow.key(event)
        QYFollowFocus {
            id: follow
            flickable: scroller
        }
        y: QYTheme.blockXl + 1
        width: parent.width
        height: parent.height - QYTheme.blockXl - 1
        contentHeight: content.implicitHeight + QYTheme.spacingXxxl
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
        Column {
            id: content
            x: QYTheme.spacingL
            y: QYTheme.spacingL
            width: scroller.width - QYTheme.spacingXxxl
            spacing: QYTheme.spacingM
            Text {
                text: root.t.price
                color: QYTheme.textPrimary
                font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
            }
            Text {
                width: parent.width
                text: root.t.pricing
                wrapMode: Text.Wrap
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
            }
            SettingsCard {
                width: parent.width
                color: QYTheme.surface
                Text {
                    text: root.t.copyTitle
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.DemiBold)
                }
                Text {
                    width: parent.width
                    text: root.t.copyDetail
                    wrapMode: Text.Wrap
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                }
                QYButton {
                    objectName: "xApiGuide.copy"
                    title: root.model.copyTitle
                    kind: root.model.copyKind
                    onClicked: root.model.copyPrompt()
                }
            }
            Text {
                text: root.t.stepsTitle
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.DemiBold)
            }
            Repeater {
                model: root.model.steps
                delegate: Row {
                    required property string modelData
                    required property int index
                    width: content.width
                    spacing: QYTheme.spacingS
                    Rectangle {
                        width: QYTheme.sizeMPlus
                        height: QYTheme.sizeMPlus
                        radius: height / 2
                        color: Qt.rgba(QYTheme.accent.r, QYTheme.accent.g, QYTheme.accent.b, 0.12)
                        Text {
                            anchors.centerIn: parent
                            text: index + 1
                            color: QYTheme.accent
                            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Bold)
                        }
                    }
                    Text {
                        width: parent.width - QYTheme.sizeXl
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: QYTheme.textPrimary
                        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                    }
                }
            }
            Text {
                width: parent.width
                text: root.t.keyNote
                wrapMode: Text.Wrap
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
            }
        }
    }
}
