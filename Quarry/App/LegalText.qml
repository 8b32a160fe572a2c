import QtQuick
import Quarry

// One block's text: styled by the reader's own escaping converter, never by the text itself.
TextEdit {
    id: root
    property string kind: "paragraph"
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.RichText
    color: kind === "title" || kind === "heading" ? QYTheme.textPrimary : QYTheme.textSecondary
    font: kind === "title" ? QYTheme.systemFont(20, Font.Bold)
        : kind === "heading" ? QYTheme.systemFont(15, Font.DemiBold)
        : kind === "subheading" ? QYTheme.systemFont(13, Font.DemiBold)
        : QYTheme.systemFont(12, Font.Normal)
    selectionColor: QYTheme.accentSoft
}
