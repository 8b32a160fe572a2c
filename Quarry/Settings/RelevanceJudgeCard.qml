import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The relevance judge card: the title and who judges now, the judge picker, the server's base
// URL, model and masked key for the OpenAI-compatible choice, Save and Test, the outcome of the
// last save, and the test's verdicts.
SettingsCard {
    id: root
    objectName: "settings.judge"
    required property var model
    readonly property var t: model.texts

    // Made afresh at every opening of the panel, so that the drafts start from what is saved.
    Component.onCompleted: root.model.refresh()

    component Field: TextField {
        Accessible.name: placeholderText
        width: parent.width
        color: QYTheme.textPrimary
        placeholderTextColor: QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
        background: Rectangle {
            radius: QYTheme.radiusM
            color: QYTheme.surfaceHover
            border.width: 1
            border.color: QYTheme.border
        }
    }
    component SecretField: QYSecretField {
        accessibleName: placeholderText
        width: parent.width
        color: QYTheme.textPrimary
        placeholderTextColor: QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
        background: Rectangle {
            radius: QYTheme.radiusM
            color: QYTheme.surfaceHover
            border.width: 1
            border.color: QYTheme.border
        }
    }

    Column {
        width: parent.width
        spacing: QYTheme.spacingXs
        Text {
            text: root.t.title
            color: QYTheme.textPrimary
            font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
        }
        Text {
            width: parent.width
            text: root.t.detail
            color: QYTheme.textSecondary
            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "settings.judge.effective"
            visible: text !== ""
            width: parent.width
            text: root.model.effectiveLine
            textFormat: Text.PlainText
            color: QYTheme.textTertiary
            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
            wrapMode: Text.Wrap
        }
    }
    QYSegmentedPicker {
        objectName: "settings.judge.backend"
        width: parent.width
        segments: root.model.backends
        selection: root.model.backend
        onSelectionChanged: {
            if (selection === root.model.backend) return
            const wanted = selection
            selection = Qt.binding(function () { return root.model.backend })
            root.model.backend = wanted
        }
    }
    Column {
        visible: root.model.showServer
        width: parent.width
        spacing: QYTheme.spacingS
        Field {
            objectName: "settings.judge.baseURL"
            placeholderText: root.t.baseURLPlaceholder
            text: root.model.baseURL
            onTextEdited: root.model.baseURL = text
        }
        Field {
            objectName: "settings.judge.model"
            placeholderText: root.t.modelPlaceholder
            text: root.model.model
            onTextEdited: root.model.model = text
        }
        SecretField {
            objectName: "settings.judge.key"
            placeholderText: root.t.keyPlaceholder
            text: root.model.keyDraft
            onTextEdited: root.model.keyDraft = text
        }
        Text {
            objectName: "settings.judge.keyLine"
            visible: text !== ""
            width: parent.width
            text: root.model.keyLine
            color: QYTheme.textTertiary
            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
            wrapMode: Text.Wrap
        }
    }
    Row {
        spacing: QYTheme.spacingS
        QYButton {
            objectName: "settings.judge.save"
            kind: QYButtonKind.Primary
            title: root.model.saveTitle
            disabled: !root.model.saveEnabled
            onClicked: root.model.save()
        }
        QYButton {
            objectName: "settings.judge.test"
            kind: QYButtonKind.Secondary
            title: root.model.testTitle
            disabled: !root.model.testEnabled
            onClicked: root.model.test()
        }
        QYButton {
            objectName: "settings.judge.removeKey"
            visible: root.model.showServer && root.model.hasKey
            kind: QYButtonKind.Secondary
            title: root.t.removeKey
            onClicked: root.model.forgetKey()
        }
    }
    Text {
        objectName: "settings.judge.message"
        visible: text !== ""
        width: parent.width
        text: root.model.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: root.model.messageTone === JudgeSettingsController.ToneWarn ? QYTheme.warn : QYTheme.accent
        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
    }
    Column {
        objectName: "settings.judge.result"
        visible: root.model.testLine !== ""
        width: parent.width
        spacing: QYTheme.spacingXs
        Text {
            objectName: "settings.judge.result.line"
            width: parent.width
            text: root.model.testLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: root.model.testFailed ? QYTheme.warn : QYTheme.textSecondary
            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Medium)
        }
        Repeater {
            model: root.model.verdicts
            delegate: Row {
                id: verdictRow
                required property var modelData
                required property int index
                objectName: "settings.judge.result." + index
                spacing: QYTheme.spacingS
                QYSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: verdictRow.modelData.agrees ? "checkmark" : "xmark"
                    size: QYTheme.fontSizeMini
                    bold: true
                    color: verdictRow.modelData.agrees ? QYTheme.accent : QYTheme.warn
                }
                Text {
                    text: verdictRow.modelData.line
                    textFormat: Text.PlainText
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                }
            }
        }
    }
}
