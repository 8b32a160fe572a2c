import QtQuick
import Quarry

// Two rings that leave the brand mark's dot one second apart, each growing and fading over two
// seconds, while the window is active and for 10 s after they came on screen or `watch` changed
// (MotionGate); at rest and with motion reduced there are no rings.
Item {
    id: root
    property real diameter
    property real lineWidth: 1
    property real scaleTo: 2.5
    property color color
    // What the rings stand for; a change runs them afresh.
    property var watch
    readonly property bool pulsing: motion.running
    // How long it moves once what it shows keeps still (a test may shorten it).
    property alias stillMilliseconds: motion.stillMilliseconds

    anchors.fill: parent

    MotionGate {
        id: motion
        watch: root.watch
        windowActive: root.visible && root.Window.active
    }

    Repeater {
        model: [0, 1000]

        Rectangle {
            id: ring
            required property int modelData
            anchors.centerIn: parent
            width: root.diameter
            height: width
            radius: width / 2
            color: "transparent"
            border.width: root.lineWidth
            border.color: root.color
            opacity: 0.55
            visible: root.pulsing

            SequentialAnimation {
                running: root.pulsing
                PauseAnimation { duration: ring.modelData }
                ParallelAnimation {
                    loops: Animation.Infinite
                    NumberAnimation {
                        target: ring; property: "scale"
                        from: 1; to: root.scaleTo
                        duration: QYTheme.pulseDuration; easing.type: Easing.OutCubic
                    }
                    NumberAnimation {
                        target: ring; property: "opacity"
                        from: 0.55; to: 0
                        duration: QYTheme.pulseDuration; easing.type: Easing.OutCubic
                    }
                }
            }
        }
    }
}
