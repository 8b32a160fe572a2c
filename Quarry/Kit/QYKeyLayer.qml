import QtQuick
import Quarry

// A layer that lies over others (an overlay, a drawer, a sheet, a question): while active it
// holds the keyboard, so that Tab stays in it and Escape, even from one of its text fields,
// closes it and only it; when it closes, the focus goes back where it was. The wheel over it
// never reaches what lies beneath, nor does the pointer's hover.
FocusScope {
    id: root
    property bool active: false
    signal closeRequested()
    // The last item outside the layer that held the focus while the layer was closed: where the
    // focus goes back to. Its content may take the focus before the layer turns active.
    property Item previous: null

    // The last item inside that held the focus while the layer was open.
    property Item lastInside: null

    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            const item = root.Window.activeFocusItem;
            if (!item) return;
            if (!root.active) {
                if (!root.holds(item)) root.previous = item;
            } else if (root.holds(item)) {
                root.lastInside = item;
            } else if (root.tabbedOut(item)) {
                // After Qt has finished moving the focus, which it does after this notice.
                const forward = root.lastInside === root
                                || root.lastInside.nextItemInFocusChain(true) === item;
                Qt.callLater(() => root.wrap(forward));
            }
        }
    }

    function holds(item) {
        for (let at = item; at; at = at.parent)
            if (at === root) return true;
        return false;
    }
    // Whether Tab or Shift+Tab took the focus from the layer's last control to one beneath it;
    // a question that opens over the layer takes it without Tab, and keeps it.
    function tabbedOut(item) {
        const from = root.lastInside;
        if (!from || !item.activeFocusOnTab || !root.visible) return false;
        // The layer itself holds the focus until the first Tab, which Qt starts from the window.
        return from === root || from.nextItemInFocusChain(true) === item
               || from.nextItemInFocusChain(false) === item;
    }
    // Round to the layer's first control going forwards, to its last going backwards.
    function wrap(forward) {
        let item = root;
        for (let i = 0; i < 1000; ++i) {
            item = item.nextItemInFocusChain(forward);
            if (!item || item === root) return;
            if (root.holds(item)) {
                item.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
                return;
            }
        }
    }

    // Where the window puts the focus that rests on no control inside the open layer (its
    // content not yet shown, or gone): the layer's first control, named for a screen reader.
    function land() {
        const first = QYKit.firstTabStop(root);
        if (first) first.forceActiveFocus(Qt.TabFocusReason);
    }

    function take() {
        if (!root.activeFocus) root.forceActiveFocus();
    }
    function giveBack() {
        const back = root.previous;
        const now = root.Window.activeFocusItem;
        const lost = !now || now === root.Window.contentItem || root.holds(now);
        if (!lost) return;
        if (back && back.visible) back.forceActiveFocus();
        // With nowhere to go back to, out of the closed layer, for the window to place.
        else if (root.activeFocus) root.focus = false;
    }

    // What the keyboard cannot reach beneath the open layer, a screen reader cannot either.
    onActiveChanged: {
        QYKit.holdAccessibility(root, active);
        active ? take() : giveBack();
    }
    Component.onCompleted: if (active) {
        QYKit.holdAccessibility(root, true);
        Qt.callLater(take);
    }
    Component.onDestruction: if (active) {
        QYKit.holdAccessibility(root, false);
        giveBack();
    }

    Keys.onEscapePressed: event => {
        event.accepted = root.active;
        if (root.active) root.closeRequested();
    }
    // A text field lets Escape through; window shortcuts never see it while a layer is open.
    Keys.onShortcutOverride: event => {
        if (root.active && event.key === Qt.Key_Escape) event.accepted = true;
    }

    // Taking the hover too: what lies beneath is no longer hovered, so its tooltips close.
    MouseArea {
        anchors.fill: parent
        enabled: root.active
        hoverEnabled: root.active
        acceptedButtons: Qt.NoButton
        onWheel: wheel => wheel.accepted = true
    }
}
