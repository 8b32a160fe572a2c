import QtQuick
import QtQuick.Controls.Basic
import Quarry

// A multi-line editor on the drawer's background fill, with its placeholder showing while the
// text is empty (a space counts as text).
Rectangle {
    id: root
    property string text
    property string placeholder
    // The field's name for a screen reader, the words of its visible label; the placeholder, an
    // example, is its description.
    property string label
    property real minHeight: QYTheme.blockSPlus
    // Ctrl+F and the like hand the keyboard to the text itself.
    function takeFocus() {
        area.forceActiveFocus(Qt.ShortcutFocusReason);
    }
    // The user typed; `text` is what the editor holds now.
    signal edited(string text)

    height: Math.max(minHeight, area.implicitHeight)
    radius: QYTheme.radiusM
    color: QYTheme.background

    Text {
        x: area.leftPadding
        y: area.topPadding
        width: parent.width - x - area.rightPadding
        visible: area.text.length === 0
        text: root.placeholder
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
    }
    TextArea {
        id: area
        objectName: root.objectName + ".text"
        // Tab leaves the field, as in a one-line field; Ctrl+Tab types a tab.
        activeFocusOnTab: true
        Accessible.name: root.label !== "" ? root.label : root.placeholder
        Accessible.description: root.label !== "" ? root.placeholder : ""
        Keys.onTabPressed: event => {
            if (event.modifiers & Qt.ControlModifier) insert(cursorPosition, "\t");
            else nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason);
            event.accepted = true;
        }
        Keys.onBacktabPressed: event => {
            nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
            event.accepted = true;
        }
        anchors.fill: parent
        background: null
        wrapMode: TextEdit.Wrap
        text: root.text
        color: QYTheme.textPrimary
        selectionColor: QYTheme.accentSoft
        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
        onTextChanged: if (text !== root.text) root.edited(text)
    }
}
