import QtQuick
import Quarry

// One tag in a capsule: a lead's own tag, an account tag, or a tag shown as not applied.
Item {
    id: root
    objectName: "tagPill"
    property string text
    // A `LeadInboxRowsModel.TagKind`.
    property int kind: LeadInboxRowsModel.TagLead
    // A longer tag is cut at its end and shown whole in its tooltip.
    property real maxWidth: QYTheme.extentXxl

    implicitWidth: label.width + QYTheme.spacingXxl
    implicitHeight: label.implicitHeight + QYTheme.spacingS

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.kind === LeadInboxRowsModel.TagLead ? QYTheme.surfaceHover
             : root.kind === LeadInboxRowsModel.TagAccount ? QYTheme.accentSoft : "transparent"
        border.width: root.kind === LeadInboxRowsModel.TagInactive ? 1 : 0
        border.color: QYTheme.border
    }
    Text {
        id: label
        x: QYTheme.spacingM
        y: QYTheme.spacingXxs + 1
        width: Math.min(implicitWidth, root.maxWidth - QYTheme.spacingXxl)
        text: root.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: root.kind === LeadInboxRowsModel.TagLead ? QYTheme.textPrimary
             : root.kind === LeadInboxRowsModel.TagAccount ? QYTheme.accent : QYTheme.textTertiary
        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Medium)
    }
    HoverHandler {
        id: hover
    }
    QYToolTip {
        objectName: root.objectName + ".help"
        visible: hover.hovered && label.truncated
        text: root.text
    }
}
