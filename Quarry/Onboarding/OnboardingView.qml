import QtQuick
import QtQuick.Controls.Basic
import Quarry

// First-run onboarding: the user's X handle, Grok learning the voice with its thoughts
// streamed, and the review of what it learnt.
Item {
    id: root
    objectName: "onboarding"
    required property var model
    // The support settings: the error-report switch and whether its question was asked.
    required property var support
    readonly property var t: model.texts

    Rectangle {
        anchors.fill: parent
        color: QYTheme.canvas
    }

    Flickable {
        id: scroller
        Keys.onPressed: event => follow.key(event)
        QYFollowFocus {
            id: follow
            flickable: scroller
        }
        anchors.fill: parent
        contentHeight: Math.max(height, step.height + QYTheme.blockXxxl)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Loader {
            id: step
            width: Math.min(QYTheme.onboardingWidth, scroller.width - QYTheme.blockXxxl)
            x: (scroller.width - width) / 2
            y: Math.max(QYTheme.sizeXxl, (scroller.height - height) / 2)
            sourceComponent: root.model.phase === OnboardingModel.Building ? building
                           : root.model.phase === OnboardingModel.Confirm ? confirm : enterHandle
        }
    }

    Component {
        id: enterHandle
        Column {
            spacing: QYTheme.spacingXl
            OnboardingHeader {
                anchors.horizontalCenter: parent.horizontalCenter
                title: root.t.welcome
            }
            Text {
                width: parent.width
                text: root.t.handlePrompt
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.Normal)
            }
            Rectangle {
                width: parent.width
                height: QYTheme.blockS
                radius: QYTheme.radiusM
                color: QYTheme.background
                border.width: 1
                border.color: QYTheme.border
                Text {
                    id: at
                    x: QYTheme.sizeXsPlus
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.t.at
                    textFormat: Text.PlainText
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeHeading, Font.Normal)
                }
                TextInput {
                    id: handle
                    objectName: "onboarding.handle"
                    activeFocusOnTab: true
                    Accessible.name: qsTr("Your X handle")
                    x: at.x + at.width + QYTheme.spacingS
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - x - QYTheme.sizeXsPlus
                    text: root.model.handle
                    color: QYTheme.textPrimary
                    selectionColor: QYTheme.accent
                    font: QYTheme.systemFont(QYTheme.fontSizeHeading, Font.Normal)
                    clip: true
                    focus: true
                    Component.onCompleted: forceActiveFocus()
                    onTextEdited: root.model.handle = text
                    onAccepted: root.model.start()
                    Text {
                        visible: handle.text === ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.t.handlePlaceholder
                        textFormat: Text.PlainText
                        color: QYTheme.textTertiary
                        font: handle.font
                    }
                }
            }
            Text {
                objectName: "onboarding.error"
                visible: root.model.hasError
                width: parent.width
                text: root.model.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: QYTheme.danger
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
            }
            QYPrimaryButton {
                objectName: "onboarding.build"
                width: parent.width
                height: QYTheme.blockXs
                title: root.t.build
                disabled: root.model.cleanedHandle === ""
                onClicked: root.model.start()
            }
        }
    }

    Component {
        id: building
        Column {
            spacing: QYTheme.spacingXl
            OnboardingHeader {
                anchors.horizontalCenter: parent.horizontalCenter
                title: root.t.welcome
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: QYTheme.spacingS
                QYSpinner {
                    anchors.verticalCenter: parent.verticalCenter
                    size: QYTheme.fontSizeMedium
                    color: QYTheme.accent
                }
                Text {
                    objectName: "onboarding.buildingLine"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.model.buildingLine
                    textFormat: Text.PlainText
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.Normal)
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
                    objectName: "onboarding.thoughts"
                    x: QYTheme.spacingL
                    y: QYTheme.spacingL
                    width: parent.width - QYTheme.spacingXxxl
                    text: root.model.thoughts
                    placeholder: root.t.connecting
                    maxHeight: QYTheme.extentM
                }
            }
            Item {
                width: parent.width
                height: skip.height
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - skip.width - QYTheme.spacingS
                    text: root.t.working
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                }
                QYButton {
                    id: skip
                    objectName: "onboarding.skip"
                    anchors.right: parent.right
                    title: root.t.skip
                    glyph: "arrow.right"
                    kind: QYButtonKind.Ghost
                    onClicked: root.model.skipToBackground()
                }
            }
        }
    }

    Component {
        id: confirm
        Column {
            spacing: QYTheme.spacingL
            Column {
                spacing: QYTheme.spacingXs
                Text {
                    text: root.t.confirmTitle
                    textFormat: Text.PlainText
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeDisplay, Font.DemiBold)
                }
                Text {
                    text: root.t.confirmDetail
                    textFormat: Text.PlainText
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                }
            }
            LabelledEditor {
                objectName: "onboarding.voice"
                width: parent.width
                label: root.t.voiceLabel
                text: root.model.voice
                minHeight: QYTheme.editorMinHeight
                onEdited: text => root.model.voice = text
            }
            LabelledEditor {
                objectName: "onboarding.offer"
                width: parent.width
                label: root.t.offerLabel
                text: root.model.offer
                minHeight: QYTheme.blockXxl
                onEdited: text => root.model.offer = text
            }
            Column {
                objectName: "onboarding.anchors"
                visible: root.model.shownAnchors.length > 0
                width: parent.width
                spacing: QYTheme.spacingXs
                Text {
                    text: root.t.anchorsLabel
                    textFormat: Text.PlainText
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.DemiBold)
                }
                Repeater {
                    model: root.model.shownAnchors
                    delegate: Text {
                        required property string modelData
                        width: parent.width
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                    }
                }
            }
            Row {
                width: parent.width
                spacing: QYTheme.spacingXs
                topPadding: QYTheme.spacingXs
                QYToggle {
                    id: reports
                    objectName: "onboarding.reports"
                    accessibleName: root.t.consent
                    isOn: root.support.errorReportingEnabled
                    onIsOnChanged: if (isOn !== root.support.errorReportingEnabled)
                                       root.support.errorReportingEnabled = isOn
                }
                Text {
                    width: parent.width - reports.width - QYTheme.spacingXs
                    text: root.t.consent
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                }
            }
            Text {
                objectName: "onboarding.confirmError"
                visible: root.model.confirmError !== ""
                width: parent.width
                text: root.model.confirmError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: QYTheme.danger
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
            }
            QYPrimaryButton {
                objectName: "onboarding.enter"
                width: parent.width
                height: QYTheme.blockXs
                title: root.t.enter
                onClicked: {
                    root.support.consentAsked = true;
                    root.model.confirm();
                }
            }
        }
    }
}
