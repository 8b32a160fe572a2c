import QtQuick
import Quarry

// The Grok CLI is ready: continue.
Column {
    id: root
    objectName: "setup.ready"
    required property var model
    readonly property var t: model.texts
    spacing: QYTheme.spacingXl

    SetupBrand {
        width: root.width
        title: root.t.readyTitle
        icon: "checkmark.seal.fill"
    }
    Text {
        width: root.width
        text: root.t.readyText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: QYTheme.textSecondary
        font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.Normal)
    }
    QYPrimaryButton {
        objectName: "setup.ready.continue"
        width: Math.min(QYTheme.laneWidth, root.width)
        height: QYTheme.blockXs
        anchors.horizontalCenter: parent.horizontalCenter
        title: root.t.continue
        glyph: "arrow.right"
        onClicked: root.model.continueToApp()
    }
}
