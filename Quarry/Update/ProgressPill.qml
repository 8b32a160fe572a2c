import QtQuick
import QtQuick.Controls.Basic
import Quarry

// How far the update has come: a short bar and its percentage, or the spinner while that is
// not known.
Rectangle {
    id: root
    objectName: "progressPill"
    property bool known: false
    property string percent
    property real fill: 0
    property string help

    implicitWidth: row.implicitWidth + QYTheme.spacingXl
    width: implicitWidth
    height: QYTheme.sizeL
    radius: QYTheme.radiusXxl
    color: QYTheme.surfaceHover
    border.width: 1
    border.color: QYTheme.border
    Accessible.role: Accessible.ProgressBar
    Accessible.name: root.help
    Accessible.description: root.known ? root.percent : ""

    Row {
        id: row
        anchors.centerIn: parent
        spacing: QYTheme.spacingXs

        Item {
            objectName: "progressPill.bar"
            visible: root.known
            anchors.verticalCenter: parent.verticalCenter
            width: QYTheme.blockXs
            height: QYTheme.sizeXxxs
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: QYTheme.surface
            }
            Rectangle {
                objectName: "progressPill.fill"
                width: root.fill
                height: QYTheme.sizeXxxs
                radius: height / 2
                color: QYTheme.textPrimary
            }
        }
        Text {
            objectName: "progressPill.percent"
            visible: root.known
            anchors.verticalCenter: parent.verticalCenter
            text: root.percent
            textFormat: Text.PlainText
            color: QYTheme.textSecondary
            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Medium)
        }
        QYSpinner {
            objectName: "progressPill.spinner"
            visible: !root.known
            anchors.verticalCenter: parent.verticalCenter
            size: QYTheme.fontSizeCaption
            color: QYTheme.accent
        }
    }

    HoverHandler { id: hover }
    QYToolTip {
        objectName: "progressPill.help"
        visible: hover.hovered
        text: root.help
    }
}
