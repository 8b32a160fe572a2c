import QtQuick
import Quarry

// A tab whose screen is not in this build yet: its title on the canvas.
Item {
    id: root
    property string tab
    property string title
    objectName: "tab." + tab

    StateMessage {
        anchors.centerIn: parent
        width: Math.min(QYTheme.messageWidth, parent.width)
        icon: "sparkles"
        title: root.title
    }
}
