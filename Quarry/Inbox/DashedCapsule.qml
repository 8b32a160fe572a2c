import QtQuick
import QtQuick.Shapes
import Quarry

// A capsule outlined by a dashed line (3 on, 2 off), with no fill.
Shape {
    id: root
    readonly property real r: height / 2
    ShapePath {
        strokeColor: QYTheme.border
        strokeWidth: 1
        fillColor: "transparent"
        strokeStyle: ShapePath.DashLine
        dashPattern: [3, 2]
        startX: root.r
        startY: 0.5
        PathLine { x: root.width - root.r; y: 0.5 }
        PathArc { x: root.width - root.r; y: root.height - 0.5; radiusX: root.r - 0.5; radiusY: root.r - 0.5 }
        PathLine { x: root.r; y: root.height - 0.5 }
        PathArc { x: root.r; y: 0.5; radiusX: root.r - 0.5; radiusY: root.r - 0.5 }
    }
}
