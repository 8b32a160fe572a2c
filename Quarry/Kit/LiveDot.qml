import QtQuick
import Quarry

// A status dot in one of four tones. A dot that is not idle breathes while its window is active,
// for 10 s after it came on screen or its tone changed (MotionGate): its halo swells to 2.4 times
// its size while fading, and the dot dims to 0.55, back and forth; then it rests at full tone.
// An idle dot is still, at 0.7, with no halo.
Item {
    id: root
    objectName: "liveDot"
    // A QYTone: Live, Idle, Accent or Warn.
    property int tone: QYTone.Idle
    property real diameter: QYTheme.sizeXxs
    readonly property bool breathing: !idle && motion.running
    // How long it moves once what it shows keeps still (a test may shorten it).
    property alias stillMilliseconds: motion.stillMilliseconds
    // 0 at rest, 1 at the height of a breath.
    property real phase

    readonly property bool idle: !QYKit.toneBreathes(tone)
    readonly property color toneColor: QYKit.toneColor(tone)

    implicitWidth: diameter
    implicitHeight: diameter
    opacity: idle ? 0.7 : 1 - 0.45 * phase

    MotionGate {
        id: motion
        watch: root.tone
        windowActive: root.visible && root.Window.active
    }
    onBreathingChanged: if (!breathing) phase = 0

    SequentialAnimation on phase {
        running: root.breathing
        loops: Animation.Infinite
        NumberAnimation {
            from: 0; to: 1
            duration: QYTheme.breathingDuration
            easing.type: QYTheme.breathingEasing
        }
        NumberAnimation {
            from: 1; to: 0
            duration: QYTheme.breathingDuration
            easing.type: QYTheme.breathingEasing
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: root.toneColor
    }

    Rectangle {
        objectName: root.objectName + ".halo"
        anchors.fill: parent
        radius: width / 2
        color: root.toneColor
        opacity: root.idle ? 0 : 0.35 * (1 - root.phase)
        scale: 1 + 1.4 * root.phase
    }
}
