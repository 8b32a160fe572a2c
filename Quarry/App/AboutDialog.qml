import QtQuick
import Quarry

// "About Quarry": the app's name, version and build, its support folder, and the licences of
// what ships with it, in a box over the window; Escape, the close button or the scrim closes it.
Overlay {
    id: root
    objectName: "about"
    // An AboutModel.
    required property var model
    shown: root.model.shown
    onDismissed: if (root.model.close) root.model.close()

    Rectangle {
        objectName: "about.box"
        anchors.centerIn: parent
        width: QYTheme.dialogWidthL
        height: column.implicitHeight + QYTheme.sizeXxl
        radius: QYTheme.radiusXxl
        color: QYTheme.surfaceRaised
        border.width: 1
        border.color: QYTheme.border

        CloseButton {
            objectName: "about.close"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: QYTheme.spacingL
            onClicked: root.dismissed()
        }

        Column {
            id: column
            x: QYTheme.spacingXxl
            y: QYTheme.spacingXxl
            width: parent.width - QYTheme.sizeXxl
            spacing: QYTheme.spacingS
            QYBrandMark { height: QYTheme.sizeXxl }
            Text {
                objectName: "about.name"
                text: root.model.name
                color: QYTheme.textPrimary
                font: QYTheme.systemFont(QYTheme.fontSizeTitle, Font.DemiBold)
            }
            Text {
                objectName: "about.version"
                text: root.model.versionLine
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
            }
            Text {
                objectName: "about.build"
                text: root.model.buildLine
                textFormat: Text.PlainText
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
            }
            Item { width: 1; height: QYTheme.spacingS }
            Text {
                text: root.model.supportFolderLabel
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.DemiBold)
            }
            TextEdit {
                objectName: "about.supportFolder"
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                text: root.model.supportFolder
                textFormat: TextEdit.PlainText
                color: QYTheme.textTertiary
                selectionColor: QYTheme.accentSoft
                font.family: QYTheme.monospacedFamily
                font.pixelSize: QYTheme.fontSizeMini
            }
            Item { width: 1; height: QYTheme.spacingS }
            Text {
                text: root.model.licencesTitle
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.DemiBold)
            }
            Repeater {
                model: root.model.licences
                delegate: Row {
                    required property var modelData
                    spacing: QYTheme.spacingS
                    Text {
                        objectName: "about.licence.name"
                        width: QYTheme.extentS
                        text: parent.modelData.name
                        color: QYTheme.textPrimary
                        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Medium)
                    }
                    Text {
                        objectName: "about.licence.licence"
                        width: column.width - QYTheme.extentS - QYTheme.spacingS
                        wrapMode: Text.Wrap
                        text: parent.modelData.licence
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                    }
                }
            }
        }
    }
}
