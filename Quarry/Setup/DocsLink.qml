import QtQuick
import Quarry

// A link to the Grok CLI documentation: the symbol and the address as given, in the accent.
Item {
    id: root
    property string url
    signal open()

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        spacing: QYTheme.spacingXs
        QYSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.up.right.square"
            size: QYTheme.fontSizeMini
            color: QYTheme.accent
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.url
            textFormat: Text.PlainText
            color: QYTheme.accent
            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
        }
    }
    QYPressArea {
        name: root.url
        role: Accessible.Link
        onClicked: root.open()
    }
}
