import Quarry

// The chip row's wrapping layout: one gap between neighbours and between lines.
FlowLayout {
    objectName: "flowLayoutCompat"
    lineSpacing: spacing
}
