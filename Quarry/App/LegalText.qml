import QtQuick
import Quarry

// One block's text: styled by the reader's own escaping converter, never by the text itself.
TextEdit {
    id: root
    // A `TermsConsentModel.BlockKind`.
    property int kind: TermsConsentModel.BlockParagraph
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.RichText
    color: kind === TermsConsentModel.BlockTitle || kind === TermsConsentModel.BlockHeading
           ? QYTheme.textPrimary : QYTheme.textSecondary
    font: kind === TermsConsentModel.BlockTitle ? QYTheme.systemFont(QYTheme.fontSizeDisplay, Font.Bold)
        : kind === TermsConsentModel.BlockHeading ? QYTheme.systemFont(QYTheme.fontSizeBody, Font.DemiBold)
        : kind === TermsConsentModel.BlockSubheading ? QYTheme.systemFont(QYTheme.fontSizeSmall, Font.DemiBold)
        : QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
    selectionColor: QYTheme.accentSoft
}
