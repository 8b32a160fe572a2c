import QtQuick
import Quarry

// The kit's switch: a 32 x 18 track whose knob sits right when on, with an optional label
// 8 to its right that wraps within the width given. A click anywhere on it, or Space while it
// has the focus, flips `isOn`; any change of `isOn` slides the knob and cross-fades the track.
// Screen readers read it as a named check box.
QYButtonBase {
    id: root
    objectName: "toggle"
    property bool isOn: false
    property string label
    // What a screen reader says where the switch has no label of its own beside it.
    property string accessibleName: label

    checkable: true
    checked: isOn
    // The switch follows `isOn`, which a caller may bind; a flip by hand sets `isOn` and binds
    // the switch back to it.
    onToggled: {
        const wanted = checked;
        checked = Qt.binding(() => root.isOn);
        root.isOn = wanted;
    }
    accessibleRole: Accessible.CheckBox
    Accessible.name: root.accessibleName

    readonly property real labelStart: label === "" ? track.width : track.width + 8
    implicitWidth: labelStart + (label === "" ? 0 : labelText.implicitWidth)
    implicitHeight: Math.max(track.height, label === "" ? 0 : labelText.height)

    QYFocusRing { cornerRadius: track.height / 2 }

    Rectangle {
        id: track
        anchors.verticalCenter: parent.verticalCenter
        width: QYTheme.sizeXxl
        height: QYTheme.sizeSPlus
        radius: height / 2
        color: root.isOn ? QYTheme.accent : QYTheme.surfaceHover
        border.width: 1
        border.color: root.isOn ? "transparent" : QYTheme.borderStrong
        Behavior on color {
            enabled: !QYTheme.reduceMotion
            ColorAnimation { duration: QYTheme.quickDuration; easing.type: QYTheme.quickEasing }
        }
        Behavior on border.color {
            enabled: !QYTheme.reduceMotion
            ColorAnimation { duration: QYTheme.quickDuration; easing.type: QYTheme.quickEasing }
        }

        Rectangle {
            objectName: root.objectName + ".knob"
            x: root.isOn ? parent.width - width - QYTheme.spacingXxs : QYTheme.spacingXxs
            anchors.verticalCenter: parent.verticalCenter
            width: QYTheme.sizeXsPlus
            height: QYTheme.sizeXsPlus
            radius: height / 2
            color: QYTheme.white
            Behavior on x {
                enabled: !QYTheme.reduceMotion
                NumberAnimation { duration: QYTheme.quickDuration; easing.type: QYTheme.quickEasing }
            }
        }
    }

    Text {
        id: labelText
        visible: root.label !== ""
        x: root.labelStart
        width: Math.min(implicitWidth, Math.max(0, root.width - root.labelStart))
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
        color: QYTheme.textSecondary
        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
    }
}
