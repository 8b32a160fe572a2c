import QtQuick
import Quarry

// The first set-up screen: why the app needs the Grok CLI, the guided set-up, the two other
// ways, and a check at once.
Column {
    id: root
    objectName: "setup.chooser"
    required property var model
    readonly property var t: model.texts
    spacing: QYTheme.spacingXxl

    SetupBrand {
        objectName: "setup.chooser.brand"
        width: root.width
        title: root.t.chooserTitle
        icon: "dot.radiowaves.left.and.right"
    }
    ErrorBanner {
        objectName: "setup.chooser.error"
        visible: !!root.model.routedError
        width: root.width
        envelope: root.model.routedError
    }
    Column {
        objectName: "setup.chooser.why"
        width: Math.min(QYTheme.setupWidth, root.width)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: QYTheme.spacingM
        Text {
            width: parent.width
            text: root.t.chooserLead
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: QYTheme.textPrimary
            font: QYTheme.systemFont(QYTheme.fontSizeBody, Font.Normal)
        }
        Text {
            width: parent.width
            text: root.t.chooserDetail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: QYTheme.textSecondary
            font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
        }
    }
    QYPrimaryButton {
        objectName: "setup.setUpForMe"
        width: Math.min(QYTheme.laneWidth, root.width)
        height: QYTheme.blockXs
        anchors.horizontalCenter: parent.horizontalCenter
        title: root.t.setUpForMe
        glyph: "sparkles"
        onClicked: root.model.chooseGuided()
    }
    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: QYTheme.spacingM
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: QYTheme.spacingS
            Text {
                text: root.t.rather
                textFormat: Text.PlainText
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
            }
            SetupTextButton {
                objectName: "setup.doItMyself"
                title: root.t.doItMyself
                color: QYTheme.accent
                onAction: root.model.lane = SetupGateModel.Lane.DoItMyself
            }
            SetupTextButton {
                objectName: "setup.aiAgent"
                title: root.t.aiAgent
                color: QYTheme.accent
                onAction: root.model.lane = SetupGateModel.Lane.AiAgent
            }
            SetupTextButton {
                objectName: "setup.xApi"
                visible: root.model.offersXApi ?? false
                title: root.t.xApi
                color: QYTheme.accent
                onAction: root.model.lane = SetupGateModel.Lane.XApi
            }
        }
        AutoDetectHint {
            anchors.horizontalCenter: parent.horizontalCenter
            texts: root.t
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: QYTheme.spacingM
            SetupTextButton {
                objectName: "setup.checkNow"
                anchors.verticalCenter: parent.verticalCenter
                title: root.t.checkNow
                onAction: root.model.checkNow()
            }
            DocsLink {
                objectName: "setup.chooser.docs"
                anchors.verticalCenter: parent.verticalCenter
                url: root.model.docsURL
                onOpen: root.model.openDocs()
            }
        }
        CheckResultLine {
            model: root.model
            width: Math.min(QYTheme.setupWidth, root.width)
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
