import QtQuick
import Quarry

// The set-up that needs no Grok: the user's X API key, verified with one search, and on.
Column {
    id: root
    objectName: "setup.xApi"
    required property var model
    // The settings panel's model, whose X API key card this lane shows.
    required property var settings
    readonly property var t: model.texts
    spacing: QYTheme.spacingXl

    SetupBrand {
        width: root.width
        title: root.t.xApiTitle
        icon: "dot.radiowaves.left.and.right"
    }
    Text {
        objectName: "setup.xApi.lead"
        width: root.width
        text: root.t.xApiLead
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: QYTheme.textSecondary
        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
    }
    XAPIKeyCard {
        width: root.width
        model: root.settings
        showsGuide: false
    }
    Text {
        width: root.width
        text: root.t.xApiNote
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
    }
    Row {
        spacing: QYTheme.spacingM
        QYButton {
            objectName: "setup.xApi.continue"
            anchors.verticalCenter: parent.verticalCenter
            title: root.t.xApiContinue
            kind: QYButtonKind.Primary
            disabled: !root.model.canContinueWithXApi
            onClicked: root.model.continueWithXApi()
        }
        SetupTextButton {
            objectName: "setup.xApi.back"
            anchors.verticalCenter: parent.verticalCenter
            title: root.t.back
            onAction: root.model.back()
        }
    }
}
