import QtQuick
import Quarry

// The guided set-up: the offer to install, the running install with its output, the browser
// sign-in once it is installed, or the failed install with its ways on.
Item {
    id: root
    objectName: "setup.guided"
    required property var model
    readonly property var t: model.texts

    implicitHeight: phase.height

    Loader {
        id: phase
        width: root.width
        sourceComponent: {
            switch (root.model.guidedPhase) {
            case SetupGateModel.GuidedPhase.Installing: return installing
            case SetupGateModel.GuidedPhase.SignInOpening: return signIn
            case SetupGateModel.GuidedPhase.Failed: return failed
            }
            return offer
        }
    }

    Component {
        id: offer
        Column {
            spacing: QYTheme.spacingXl
            SetupBrand {
                width: parent.width
                title: root.t.setUpForMe
                subtitle: root.t.guidedSubtitle
                icon: "dot.radiowaves.left.and.right"
            }
            QYPrimaryButton {
                objectName: "setup.guided.install"
                width: Math.min(QYTheme.laneWidth, parent.width)
                height: QYTheme.blockXs
                anchors.horizontalCenter: parent.horizontalCenter
                title: root.t.installGrok
                glyph: "arrow.down.circle"
                onClicked: root.model.chooseGuided()
            }
            SetupTextButton {
                objectName: "setup.guided.back"
                anchors.horizontalCenter: parent.horizontalCenter
                title: root.t.back
                onAction: root.model.back()
            }
        }
    }

    Component {
        id: installing
        Column {
            spacing: QYTheme.spacingXl
            SetupBrand {
                width: parent.width
                title: root.t.installingTitle
                icon: "arrow.down.circle"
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
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.t.installingLine
                    textFormat: Text.PlainText
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                }
            }
            ProgressLog {
                width: parent.width
                lines: root.model.progressLines
            }
        }
    }

    Component {
        id: signIn
        Column {
            spacing: QYTheme.spacingXl
            SetupBrand {
                width: parent.width
                title: root.t.installedTitle
                icon: "checkmark.seal.fill"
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
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.t.signInLine
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.Normal)
                }
            }
            CommandRow {
                objectName: "setup.guided.signIn"
                width: parent.width
                texts: root.t
                command: root.model.signInCommand
                label: root.t.signInLabel
                copyTitle: root.t.copy
                resetMs: root.model.copyResetMs
                onCopy: root.model.copy(root.model.signInCommand)
            }
            AutoDetectHint {
                anchors.horizontalCenter: parent.horizontalCenter
                texts: root.t
            }
        }
    }

    Component {
        id: failed
        Column {
            spacing: QYTheme.spacingXl
            SetupBrand {
                objectName: "setup.guided.failed"
                width: parent.width
                title: root.t.failedTitle
                icon: "exclamationmark.triangle.fill"
            }
            ErrorBanner {
                objectName: "setup.guided.error"
                visible: !!root.model.installError
                width: parent.width
                envelope: root.model.installError
            }
            ProgressLog {
                width: parent.width
                lines: root.model.progressLines
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: QYTheme.spacingM
                QYButton {
                    objectName: "setup.guided.retry"
                    title: root.t.retryInstall
                    glyph: "arrow.clockwise"
                    kind: QYButtonKind.Primary
                    onClicked: root.model.retryInstall()
                }
                QYButton {
                    objectName: "setup.guided.doItMyself"
                    title: root.t.doItMyself
                    kind: QYButtonKind.Secondary
                    onClicked: root.model.selectLane(SetupGateModel.Lane.DoItMyself)
                }
                QYButton {
                    objectName: "setup.guided.aiAgent"
                    title: root.t.useAgent
                    kind: QYButtonKind.Secondary
                    onClicked: root.model.selectLane(SetupGateModel.Lane.AiAgent)
                }
            }
        }
    }
}
