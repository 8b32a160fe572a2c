import QtQuick
import Quarry

// A small upper-case label over a multi-line editor whose text follows `text` and reports
// each edit through `edited`.
Column {
    id: root
    property string label
    property string text
    property real minHeight: QYTheme.blockXxl
    signal edited(string text)
    spacing: QYTheme.spacingS

    Text {
        text: root.label
        textFormat: Text.PlainText
        color: QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.DemiBold)
    }
    Rectangle {
        width: root.width
        height: Math.max(root.minHeight, editor.contentHeight + QYTheme.spacingM)
        radius: QYTheme.radiusM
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
            Accessible.name: root.label
            Keys.onTabPressed: event => {
                if (event.modifiers & Qt.ControlModifier) insert(cursorPosition, "\t");
                else nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason);
                event.accepted = true;
            }
            Keys.onBacktabPressed: event => {
                nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
                event.accepted = true;
            }
            x: QYTheme.spacingXs
            y: QYTheme.spacingXs
            width: parent.width - QYTheme.spacingM
            height: parent.height - QYTheme.spacingM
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
