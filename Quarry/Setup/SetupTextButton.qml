import QtQuick
import Quarry

// A button that is only its title: no frame, no fill.
Item {
    id: root
    property string title
    property color color: QYTheme.textSecondary
    signal action()

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Text {
        id: label
        text: root.title
        textFormat: Text.PlainText
        color: root.color
        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.DemiBold)
    }
    QYPressArea {
        name: root.title
        onClicked: root.action()
    }
}
