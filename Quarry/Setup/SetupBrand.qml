import QtQuick
import Quarry

// The header of every set-up screen: a symbol, the title and an optional subtitle, centred.
Column {
    id: root
    property string title
    property string subtitle
    property string icon
    spacing: QYTheme.spacingS

    QYSymbol {
        anchors.horizontalCenter: parent.horizontalCenter
        name: root.icon
        size: QYTheme.sizeXlPlus
        color: QYTheme.accent
    }
    Text {
        objectName: root.objectName + ".title"
        width: Math.min(implicitWidth, root.width)
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: QYTheme.textPrimary
        font: QYTheme.systemFont(QYTheme.fontSizeHero, Font.Bold)
    }
    Text {
        visible: root.subtitle !== ""
        width: Math.min(implicitWidth, root.width)
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.subtitle
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: QYTheme.textSecondary
        font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.Normal)
    }
}
