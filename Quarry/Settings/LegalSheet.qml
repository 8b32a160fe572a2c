import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The terms and privacy text in a sheet of its own: a header with the title, the terms'
// version and the close button, a divider, and the text scrolling beneath.
Rectangle {
    id: root
    objectName: "legalSheet"
    // The terms' model: title, versionLabel, blocks.
    required property var terms
    signal dismiss()
    width: QYTheme.legalWidth
    height: QYTheme.legalHeight
    radius: QYTheme.radiusXl
    clip: true
    color: QYTheme.surfaceRaised
    border.width: 1
    border.color: QYTheme.border

    Item {
        id: header
        objectName: "legalSheet.header"
        width: parent.width
        height: QYTheme.blockL
        Text {
            objectName: "legalSheet.title"
            x: QYTheme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            text: root.terms.title
            color: QYTheme.textPrimary
            font: QYTheme.systemFont(QYTheme.fontSizeSheetTitle, Font.DemiBold)
        }
        Text {
            objectName: "legalSheet.version"
            anchors.right: close.left
            anchors.rightMargin: QYTheme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            text: root.terms.versionLabel
            color: QYTheme.textTertiary
            font.family: QYTheme.monospacedFamily
            font.pixelSize: QYTheme.fontSizeMini
            font.weight: Font.Medium
        }
        CloseButton {
            id: close
            objectName: "legalSheet.close"
            anchors.right: parent.right
            anchors.rightMargin: QYTheme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            onClicked: root.dismiss()
        }
    }
    Rectangle {
        objectName: "legalSheet.divider"
        y: header.height
        width: parent.width
        height: 1
        color: QYTheme.border
    }
    Flickable {
        id: scroller
        objectName: "legalSheet.scroller"
        Keys.onPressed: event => follow.key(event)
        QYFollowFocus {
            id: follow
            flickable: scroller
        }
        x: QYTheme.spacingL
        y: header.height + 1 + QYTheme.spacingL
        width: parent.width - QYTheme.spacingXxxl
        height: parent.height - y - QYTheme.spacingL
        contentHeight: prose.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
        LegalProse {
            id: prose
            width: scroller.width - QYTheme.spacingXl
            blocks: root.terms.blocks
        }
    }
}
