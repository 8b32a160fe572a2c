import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The X API key card: the header that opens the guide, the mode, the masked token field, the
// verify and remove buttons and the status line.
SettingsCard {
    id: root
    objectName: "settings.xApi"
    required property var model
    readonly property var t: model.texts
    // The link to the step-by-step guide, which only the settings panel shows.
    property bool showsGuide: true

    Item {
        objectName: "settings.xApi.header"
        width: parent.width
        height: headerText.implicitHeight
        Column {
            id: headerText
            width: parent.width - (howTo.visible ? howTo.width + QYTheme.spacingS : 0)
            spacing: QYTheme.spacingXs
            Text {
                text: root.t.xApiTitle
                color: QYTheme.textPrimary
                font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
            }
            Text {
                text: root.t.xApiPrice
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
            }
            Text {
                text: root.t.xApiPayDirect
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
            }
        }
        Row {
            id: howTo
            visible: root.showsGuide
            anchors.right: parent.right
            spacing: QYTheme.spacingXs
            Text {
                text: root.t.xApiHowTo
                color: QYTheme.accent
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.DemiBold)
            }
            QYSymbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.right"
                size: QYTheme.fontSizeMicro
                bold: true
                color: QYTheme.accent
            }
        }
        QYPressArea {
            objectName: "settings.xApi.howTo"
            visible: root.showsGuide
            name: root.t.xApiHowTo
            onClicked: root.model.showSetupGuide = true
        }
    }
    QYSegmentedPicker {
        id: modePicker
        objectName: "settings.xApi.mode"
        width: parent.width
        segments: root.model.xApiModes
        selection: root.model.xApiMode
        onSelectionChanged: {
            if (selection === root.model.xApiMode) return
            const wanted = selection
            selection = Qt.binding(function () { return root.model.xApiMode })
            root.model.setXApiMode(wanted)
        }
    }
    QYSecretField {
        accessibleName: placeholderText
        objectName: "settings.xApi.token"
        width: parent.width
        placeholderText: root.t.tokenPlaceholder
        text: root.model.keyDraft
        color: QYTheme.textPrimary
        placeholderTextColor: QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
        onTextEdited: root.model.keyDraft = text
        background: Rectangle {
            radius: QYTheme.radiusM
            color: QYTheme.surfaceHover
            border.width: 1
            border.color: QYTheme.border
        }
    }
    Row {
        spacing: QYTheme.spacingS
        QYButton {
            objectName: "settings.xApi.verify"
            kind: QYButtonKind.Primary
            title: root.model.verifyTitle
            enabled: root.model.verifyEnabled
            onClicked: root.model.verifyAndSave()
        }
        QYButton {
            objectName: "settings.xApi.remove"
            visible: root.model.showRemove
            kind: QYButtonKind.Secondary
            title: root.t.remove
            onClicked: root.model.removeToken()
        }
    }
    Text {
        objectName: "settings.xApi.status"
        visible: root.model.xApiStatus !== ""
        width: parent.width
        text: root.model.xApiStatus
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: root.model.xApiStatusTone === SettingsModel.ToneAccent ? QYTheme.accent
             : root.model.xApiStatusTone === SettingsModel.ToneWarn ? QYTheme.warn
             : QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
    }
}
