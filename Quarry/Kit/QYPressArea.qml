import QtQuick
import QtQuick.Templates as T
import Quarry

// What makes a text, a chip or a row of the kit's look pressable: a Quick Controls button laid
// over it, so that Tab reaches it, Space and Return press it and screen readers name it.
T.AbstractButton {
    id: root
    // What a screen reader says: the words the pressable part shows, or its purpose.
    property string name
    property int role: Accessible.Button
    property real ringRadius: QYTheme.smallRadius
    anchors.fill: parent
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Accessible.role: root.role
    Accessible.name: root.name
    QYFocusRing { cornerRadius: root.ringRadius }
}
