import QtQuick
import QtQuick.Controls
import Quarry

// A tooltip that shows its text as written. Tooltips carry names, tags, versions and messages
// from outside, which must never be read as markup (no styling, no images fetched).
ToolTip {
    id: root
    contentItem: Text {
        // The popup's own item carries no name; its text does, for tests to find it.
        objectName: root.objectName.length > 0 ? root.objectName + ".text" : ""
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: root.font
        color: root.palette.toolTipText
    }
}
