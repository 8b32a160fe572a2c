import QtQuick
import QtQuick.Controls.Basic
import Quarry

// A one-line field for a secret (a password, a token, a key): its text shows masked, and a
// screen reader hears the field's name and only the mask (KitAccessibility.h), where Qt 6.4
// would read the name as nothing. A field that is a secret only at times binds `echoMode`.
TextField {
    id: root
    readonly property bool secretField: true
    // What a screen reader calls the field (not Accessible.name, which Qt empties while masked).
    property string accessibleName
    readonly property QtObject accessibleAttached: root.Accessible
    Component.onCompleted: QYKit.claimAccessibility(root)
    echoMode: TextInput.Password
    Accessible.role: Accessible.EditableText
}
