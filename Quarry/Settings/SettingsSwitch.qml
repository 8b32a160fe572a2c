import QtQuick
import Quarry

// A kit switch that shows `value` and reports each flip as `toggled`, leaving the value to its
// owner: the switch keeps no state of its own.
QYToggle {
    id: root
    property bool value: false
    signal flipped(bool on)
    isOn: value
    onIsOnChanged: {
        if (isOn === value) return
        const wanted = isOn
        isOn = Qt.binding(function () { return root.value })
        root.flipped(wanted)
    }
}
