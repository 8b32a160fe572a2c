import QtQuick
import Quarry

// A primary button that copies and then says "Copied" for a moment; every press schedules its
// own reset.
QYButton {
    id: root
    required property var texts
    property string copyTitle
    property int resetMs: QYTheme.copiedDuration
    property bool copied: false
    signal copy()

    kind: QYButtonKind.Primary
    title: copied ? texts.copied : copyTitle
    glyph: copied ? "checkmark" : "doc.on.doc"
    onClicked: {
        root.copy();
        root.copied = true;
        reset.createObject(root);
    }

    Component {
        id: reset
        Timer {
            interval: root.resetMs
            running: true
            onTriggered: {
                root.copied = false;
                destroy();
            }
        }
    }
}
