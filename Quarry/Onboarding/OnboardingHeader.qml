import QtQuick
import Quarry

// The welcome header of the handle and building steps.
Column {
    id: root
    property string title
    spacing: QYTheme.spacingS

    QYSymbol {
        anchors.horizontalCenter: parent.horizontalCenter
        name: "dot.radiowaves.left.and.right"
        size: QYTheme.sizeXlPlus
        bold: true
        color: QYTheme.accent
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.title
        textFormat: Text.PlainText
        color: QYTheme.textPrimary
        font: QYTheme.systemFont(QYTheme.fontSizeHero, Font.Bold)
    }
}
