import QtQuick
import Quarry

// A titled editor of the voice tab: the title, a hint, and a framed multi-line editor whose
// text follows `text` and reports each edit through `edited`.
Column {
    id: root
    property string title
    property string hint
    property string text
    property real minHeight: QYTheme.blockXl
    signal edited(string text)
    spacing: QYTheme.spacingXs

    Text {
        text: root.title
        textFormat: Text.PlainText
        color: QYTheme.textPrimary
        font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
    }
    Text {
        width: root.width
        text: root.hint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
    }
    Item { width: 1; height: QYTheme.spacingXxs }
    Rectangle {
        width: root.width
        height: Math.max(root.minHeight, editor.contentHeight + QYTheme.spacingXl)
        radius: QYTheme.radiusL
        color: QYTheme.background
        border.width: 1
        border.color: QYTheme.border
        TextEdit {
            id: editor
            objectName: root.objectName + ".editor"
            // Tab leaves the field, as in a one-line field; Ctrl+Tab types a tab.
            activeFocusOnTab: true
            // Else AT-SPI is told a filler, which a reader does not offer to edit.
            Accessible.role: Accessible.EditableText
            Accessible.name: root.title
            Keys.onTabPressed: event => {
                if (event.modifiers & Qt.ControlModifier) insert(cursorPosition, "\t");
                else nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason);
                event.accepted = true;
            }
            Keys.onBacktabPressed: event => {
                nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
                event.accepted = true;
            }
            x: QYTheme.spacingS
            y: QYTheme.spacingS
            width: parent.width - QYTheme.spacingXl
            height: parent.height - QYTheme.spacingXl
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            text: root.text
            color: QYTheme.textPrimary
            selectionColor: QYTheme.accent
            font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
            onTextChanged: if (text !== root.text) root.edited(text)
        }
    }
}
