import QtQuick
import Quarry

// A layer over the whole window: a black scrim at 0.72 that closes it when tapped, and its
// content, which fades and scales in and out with an ease-in-out of 0.16 s.
Item {
    id: root
    property bool shown: false
    property real fromScale: 0.97
    default property alias content: holder.data
    signal dismissed()

    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity {
        enabled: !QYTheme.reduceMotion
        NumberAnimation { duration: 160; easing.type: Easing.InOutQuad }
    }

    Rectangle {
        objectName: root.objectName + ".scrim"
        anchors.fill: parent
        color: QYTheme.black
        opacity: 0.72
        MouseArea {
            anchors.fill: parent
            onClicked: root.dismissed()
        }
    }

    Item {
        id: holder
        anchors.fill: parent
        scale: root.shown ? 1 : root.fromScale
        Behavior on scale {
            enabled: !QYTheme.reduceMotion
            NumberAnimation { duration: 160; easing.type: Easing.InOutQuad }
        }
    }
}
