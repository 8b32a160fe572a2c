import QtQuick
import QtQuick.Shapes
import Quarry

// An open arc, 72 % of a circle, that turns clockwise once every 0.8 s while shown; still when
// motion is reduced as it comes on screen.
Item {
    id: root
    objectName: "spinner"
    property real size: 14
    property color color: QYTheme.textTertiary
    // Set once, when the spinner comes on screen.
    property bool spinning: false

    implicitWidth: size
    implicitHeight: size

    Component.onCompleted: spinning = !QYTheme.reduceMotion

    Shape {
        id: arc
        anchors.fill: parent
        // Smooth edges on the GPU backends; the software one paints antialiased anyway.
        layer.enabled: true
        layer.samples: 4

        ShapePath {
            strokeColor: root.color
            strokeWidth: 2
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
            duration: 800
            loops: Animation.Infinite
        }
    }
}
