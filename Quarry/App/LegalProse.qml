import QtQuick
import Quarry

// The legal text as a column of blocks, each drawn as its kind says; the text can be selected.
Column {
    id: root
    objectName: "legalProse"
    // [{kind, text}], `kind` a `TermsConsentModel.BlockKind`, the text already styled by the
    // reader.
    required property var blocks
    spacing: QYTheme.spacingS

    Repeater {
        model: root.blocks
        delegate: Loader {
            required property var modelData
            width: root.width
            sourceComponent: modelData.kind === TermsConsentModel.BlockDivider ? dividerBlock
                           : modelData.kind === TermsConsentModel.BlockBullet ? bulletBlock
                           : modelData.kind === TermsConsentModel.BlockCallout ? calloutBlock
                           : textBlock
            property var block: modelData
        }
    }

    Component {
        id: textBlock
        Item {
            readonly property var block: parent.block
            readonly property int extraAbove: block.kind === TermsConsentModel.BlockHeading ? 8
                                            : block.kind === TermsConsentModel.BlockSubheading ? 4
                                            : 0
            width: parent.width
            height: extraAbove + label.height
            LegalText {
                id: label
                y: parent.extraAbove
                width: parent.width
                text: parent.block.text
                kind: parent.block.kind
            }
        }
    }
    Component {
        id: bulletBlock
        Row {
            readonly property var block: parent.block
            width: parent.width
            leftPadding: QYTheme.spacingXs
            spacing: QYTheme.spacingS
            Text {
                text: "•"
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
            }
            LegalText {
                width: parent.width - QYTheme.spacingXs - QYTheme.spacingS - QYTheme.spacingM
                text: parent.block.text
                kind: TermsConsentModel.BlockBullet
            }
        }
    }
    Component {
        id: calloutBlock
        Rectangle {
            readonly property var block: parent.block
            width: parent.width
            height: calloutText.height + QYTheme.spacingXxl
            radius: QYTheme.radiusM
            color: QYTheme.accentSoft
            LegalText {
                id: calloutText
                x: QYTheme.spacingM
                y: QYTheme.spacingM
                width: parent.width - QYTheme.spacingXxl
                text: parent.block.text
                kind: TermsConsentModel.BlockCallout
            }
        }
    }
    Component {
        id: dividerBlock
        Item {
            width: parent.width
            height: QYTheme.sizeXxs + 1
            Rectangle {
                y: QYTheme.spacingXs
                width: parent.width
                height: 1
                color: QYTheme.hairline
            }
        }
    }
}
