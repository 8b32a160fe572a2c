import QtQuick
import Quarry

// What makes a text, a chip or a row of the kit's look pressable: a Quick Controls button laid
// over it, so that Tab reaches it, Space and Return press it and screen readers name it.
QYButtonBase {
    id: root
    // What a screen reader says: the words the pressable part shows, or its purpose.
    property string name
    property int role: Accessible.Button
    property real ringRadius: QYTheme.smallRadius
    anchors.fill: parent
    hoverEnabled: true
    accessibleRole: root.role
    Accessible.name: root.name
    QYFocusRing { cornerRadius: root.ringRadius }
}
