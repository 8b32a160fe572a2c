import QtQuick
import QtQuick.Templates as T
import Quarry

// What every pressable control of the kit is built on: a Quick Controls button, so that Tab
// reaches it and Space presses it, whose click, Return, Enter and a screen reader's Press or
// Toggle all take one road, activate(). Its role, states and actions in the accessibility tree
// are read from the control itself (KitAccessibility.h): a disabled one says so, a checkable
// one says whether it is on.
T.AbstractButton {
    id: root
    // What a screen reader calls it: Accessible.Button, CheckBox, RadioButton, PageTab, Link,
    // MenuItem or ListItem.
    property int accessibleRole: Accessible.Button
    // Whether a reader hears it on: a check box's or radio button's check, a toggle's press, a
    // tab's or row's selection. A part laid over a look of its own binds its look's state here.
    property bool accessibleChecked: root.checked
    // The object that holds the name and description a reader says.
    readonly property QtObject accessibleAttached: root.Accessible
    Component.onCompleted: QYKit.claimAccessibility(root)

    // What a click does: a checkable control flips first, then reports the click.
    function activate() {
        if (!root.enabled)
            return;
        if (root.checkable) {
            root.toggle();
            root.toggled();
        }
        root.clicked();
    }

    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: root.activate()
    Keys.onEnterPressed: root.activate()
    Accessible.role: root.accessibleRole
}
