import QtQuick
import Quarry

// A layer over the whole window: a black scrim at 0.72 that closes it when tapped, and its
// content, which fades and scales in and out with an ease-in-out of 0.16 s. It holds the keyboard
// while shown; Escape closes it.
QYKeyLayer {
    id: root
    property bool shown: false
    property real fromScale: 0.97
    default property alias content: holder.data
    signal dismissed()

    active: shown
    onCloseRequested: root.dismissed()
    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity {
        enabled: !QYTheme.reduceMotion
        NumberAnimation { duration: QYTheme.fadeDuration; easing.type: Easing.InOutQuad }
    }

    Rectangle {
        objectName: root.objectName + ".scrim"
        anchors.fill: parent
        color: QYTheme.black
        opacity: 0.72
        MouseArea {
            anchors.fill: parent
            hoverEnabled: root.shown
            onClicked: root.dismissed()
            onWheel: wheel => wheel.accepted = true
        }
    }

    Item {
        id: holder
        anchors.fill: parent
        scale: root.shown ? 1 : root.fromScale
        Behavior on scale {
            enabled: !QYTheme.reduceMotion
            NumberAnimation { duration: QYTheme.fadeDuration; easing.type: Easing.InOutQuad }
        }
    }
}
