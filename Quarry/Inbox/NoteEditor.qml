import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The account note: a multi-line field that hands the user's own edit over when focus leaves
// it or the field goes away. `editor` holds the rule (a note editor model); without one the
// field only shows `initial`.
Rectangle {
    id: root
    objectName: "inbox.note"
    property var editor: null
    property string initial
    property string placeholder

    onInitialChanged: if (editor) editor.initial = initial
    Component.onDestruction: if (editor) editor.commit()

    implicitHeight: Math.max(QYTheme.blockXxl, area.implicitHeight) + QYTheme.spacingM
    radius: QYTheme.radiusM
    color: QYTheme.background
    border.width: 1
    border.color: area.activeFocus ? Qt.rgba(QYTheme.accent.r, QYTheme.accent.g,
                                             QYTheme.accent.b, 0.5)
                                   : QYTheme.border

    Text {
        objectName: "inbox.note.placeholder"
        x: QYTheme.spacingM + 1
        y: QYTheme.spacingXs + QYTheme.spacingM
        visible: area.text.length === 0
        text: root.placeholder
        textFormat: Text.PlainText
        color: QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
    }
    TextArea {
        id: area
        objectName: "inbox.note.field"
        // Tab leaves the field, as in a one-line field; Ctrl+Tab types a tab.
        activeFocusOnTab: true
        Accessible.name: root.placeholder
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
        width: root.width - QYTheme.spacingM
        height: Math.max(QYTheme.blockXxl, implicitHeight)
        leftPadding: QYTheme.spacingS
        rightPadding: QYTheme.spacingS
        topPadding: QYTheme.spacingM
        bottomPadding: QYTheme.spacingM
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        text: root.editor ? root.editor.text : root.initial
        color: QYTheme.textSecondary
        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
        background: null
        onTextChanged: if (root.editor && text !== root.editor.text) root.editor.edit(text)
        onActiveFocusChanged: if (!activeFocus && root.editor) root.editor.commit()
    }
}
