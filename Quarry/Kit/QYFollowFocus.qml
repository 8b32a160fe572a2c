import QtQuick
import Quarry

// Keeps the control that takes the keyboard's focus in view of a scrolling area, so that Tab
// never moves on to a control below the fold, and scrolls the area a page at a time with
// Page Up and Page Down (the area's Keys hand them over: `Keys.onPressed: e => follow.key(e)`).
Item {
    id: root
    required property Flickable flickable
    // Room left above and below the control once scrolled to.
    property real margin: QYTheme.spacingXl
    // Whether Up and Down scroll a line, Home and End to either end, too: for an area whose
    // controls do not take the arrows themselves.
    property bool arrowsScroll: false
    readonly property real lineStep: 40

    visible: false

    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            root.show(root.Window.activeFocusItem);
        }
    }

    function holds(item) {
        for (let at = item; at; at = at.parent)
            if (at === root.flickable.contentItem) return true;
        return false;
    }
    function scrollTo(y) {
        const f = root.flickable;
        const last = f.originY + Math.max(0, f.contentHeight - f.height);
        f.contentY = Math.max(f.originY, Math.min(y, last));
    }
    function show(item) {
        const f = root.flickable;
        if (!item || !f || !root.holds(item)) return;
        const box = item.mapToItem(f.contentItem, 0, 0, item.width, item.height);
        const top = box.y - root.margin;
        const bottom = box.y + box.height + root.margin;
        let y = f.contentY;
        // A control taller than the area shows from its top.
        if (bottom > y + f.height) y = bottom - f.height;
        if (top < y) y = top;
        if (y !== f.contentY) root.scrollTo(y);
    }
    function key(event) {
        if (event.modifiers & ~Qt.KeypadModifier) return;
        const f = root.flickable;
        if (event.key === Qt.Key_PageDown) root.scrollTo(f.contentY + f.height * 0.9);
        else if (event.key === Qt.Key_PageUp) root.scrollTo(f.contentY - f.height * 0.9);
        else if (root.arrowsScroll && event.key === Qt.Key_Down) root.scrollTo(f.contentY + root.lineStep);
        else if (root.arrowsScroll && event.key === Qt.Key_Up) root.scrollTo(f.contentY - root.lineStep);
        else if (root.arrowsScroll && event.key === Qt.Key_Home) root.scrollTo(f.originY);
        else if (root.arrowsScroll && event.key === Qt.Key_End) root.scrollTo(f.originY + f.contentHeight);
        else return;
        event.accepted = true;
    }
}
