import QtQuick
import QtQuick.Shapes
import Quarry

// An open arc, 72 % of a circle, that turns clockwise once every 0.8 s while its window is
// active, for 10 s after it came on screen or `activity` last changed (MotionGate); still when
// motion is reduced.
Item {
    id: root
    objectName: "spinner"
    property real size: QYTheme.fontSizeMedium
    property color color: QYTheme.textTertiary
    // What the spinner waits on (a step, a count): each change turns it afresh.
    property var activity
    readonly property bool spinning: motion.running
    // How long it moves once what it shows keeps still (a test may shorten it).
    property alias stillMilliseconds: motion.stillMilliseconds

    implicitWidth: size
    implicitHeight: size

    MotionGate {
        id: motion
        watch: root.activity
        windowActive: root.visible && root.Window.active
    }

    Shape {
        id: arc
        anchors.fill: parent
        // Smooth edges on the GPU backends; the software one paints antialiased anyway.
        layer.enabled: true
        layer.samples: 4

        ShapePath {
            strokeColor: root.color
            strokeWidth: QYTheme.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10

            PathAngleArc {
                centerX: root.size / 2
                centerY: root.size / 2
                radiusX: root.size / 2
                radiusY: root.size / 2
                startAngle: 0
                sweepAngle: 360 * 0.72
            }
        }

        RotationAnimator on rotation {
            running: root.spinning
            from: 0
            to: 360
            duration: QYTheme.spinDuration
            loops: Animation.Infinite
        }
    }
}
