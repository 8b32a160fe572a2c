import QtQuick
import Quarry

// Keeps the keyboard's focus on a control within `content`: where it falls on none (its control
// went with its screen, a layer closed with nowhere to give it back), it lands on the open
// layer's first control, else `land` asks the window for the screen's. Popups and menus, which
// lie outside the content, keep their own.
Item {
    id: root
    // What the keeper looks after: the window's content item.
    required property Item content
    // The focus rests on no control and no layer is open to take it.
    signal land()

    visible: false

    Connections {
        target: root.Window.window
        // After Qt has finished moving the focus and a new screen has taken it, if it does.
        function onActiveFocusItemChanged() { Qt.callLater(root.keep) }
    }
    // A control hidden keeps the focus in Qt, where no key or reader can follow it.
    Connections {
        target: root.Window.activeFocusItem
        ignoreUnknownSignals: true
        function onVisibleChanged() { Qt.callLater(root.keep) }
    }

    function keep() {
        const item = root.Window.activeFocusItem;
        if (!QYKit.focusOnNoControl(item)) return;
        // Nothing, or the window's own root item, lies in the content too.
        let inContent = !item || !item.parent;
        for (let at = item; at && !inContent; at = at.parent) {
            if (at instanceof QYKeyLayer && at.active) {
                at.land();
                return;
            }
            inContent = at === root.content;
        }
        if (inContent) root.land();
    }
}
