import QtQuick
import Quarry

// One large choice of the launcher: an icon (or a spinner, or the brand mark), a title over a
// subtitle, the key cap and a chevron. Lit under the pointer only while enabled.
Item {
    id: row
    property string icon
    property string title
    property string subtitle
    property string shortcut
    property bool primary: false
    property bool busy: false
    property bool disabled: false
    property bool brandRing: false
    signal action()
    readonly property bool lit: mouse.hovered && !disabled
    // For the UI dump.
    readonly property bool enabledRow: !disabled

    implicitHeight: QYTheme.blockXxlPlus
    opacity: disabled ? 0.55 : 1

    Rectangle {
        anchors.fill: parent
        radius: QYTheme.radiusM
        color: row.primary ? QYTheme.accentSoft : row.lit ? QYTheme.surfaceHover : QYTheme.surface
        border.width: 1
        border.color: row.primary ? Qt.alpha(QYTheme.accent, row.lit ? 0.85 : 0.45)
                    : row.lit ? Qt.alpha(QYTheme.accent, 0.5) : QYTheme.border
    }

    Item {
        id: lead
        x: QYTheme.spacingM
        width: QYTheme.sizeLPlus
        height: parent.height
        QYSpinner {
            anchors.centerIn: parent
            visible: row.busy
            size: QYTheme.fontSizeTitle
            color: QYTheme.accent
        }
        QYBrandMark {
            anchors.centerIn: parent
            visible: !row.busy && row.brandRing
            ring: "on"
            height: QYTheme.sizeM
        }
        QYSymbol {
            anchors.centerIn: parent
            visible: !row.busy && !row.brandRing && row.icon !== ""
            name: row.icon
            size: QYTheme.fontSizeTitle
            bold: true
            color: row.primary ? QYTheme.accent : QYTheme.textSecondary
        }
    }

    Column {
        anchors.left: lead.right
        anchors.leftMargin: QYTheme.spacingM
        anchors.right: trail.left
        anchors.rightMargin: QYTheme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        spacing: QYTheme.spacingXxs
        Text {
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: row.disabled ? QYTheme.textFaint : QYTheme.textPrimary
            font: QYTheme.smallStrongFont
        }
        Text {
            width: parent.width
            text: row.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: QYTheme.textTertiary
            font: QYTheme.captionFont
        }
    }

    Row {
        id: trail
        anchors.right: parent.right
        anchors.rightMargin: QYTheme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        spacing: QYTheme.spacingM
        ShortcutHint {
            objectName: row.objectName + ".shortcut"
            anchors.verticalCenter: parent.verticalCenter
            label: row.shortcut
        }
        QYSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.right"
            size: QYTheme.fontSizeCaption
            bold: true
            color: QYTheme.textTertiary
        }
    }

    QYPressArea {
        id: mouse
        name: row.title
        Accessible.description: row.subtitle
        ringRadius: QYTheme.controlRadius
        onClicked: if (!row.disabled) row.action()
    }
}
