import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quarry

// The update button at the right end of the top bar: nothing while idle, a pill button while
// an update is offered or an update failed, the progress pill while it downloads and installs.
Item {
    id: root
    objectName: "updateButton"
    required property var controller

    implicitWidth: root.controller.showsButton ? pill.width
                 : root.controller.showsProgress ? progress.implicitWidth : 0
    implicitHeight: QYTheme.sizeL

    QYButtonBase {
        id: pill
        objectName: "updateButton.pill"
        visible: root.controller.showsButton
        anchors.verticalCenter: parent.verticalCenter
        width: title.implicitWidth + QYTheme.spacingXxl
        height: QYTheme.sizeL
        hoverEnabled: true
        Accessible.name: root.controller.buttonTitle
        Accessible.description: root.controller.buttonHelp
        onClicked: root.controller.update()
        QYFocusRing { cornerRadius: pill.height / 2 }

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: QYTheme[root.controller.buttonTone]
            border.width: root.controller.dismissible ? 1 : 0
            border.color: QYTheme.border
        }

        Row {
            id: title
            anchors.centerIn: parent
            spacing: QYTheme.spacingS
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.controller.buttonTitle
                textFormat: Text.PlainText
                color: QYTheme[root.controller.buttonTextTone ?? "white"]
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.DemiBold)
            }
            // A notice's tap puts it away, and the mark says so.
            QYSymbol {
                objectName: "updateButton.dismiss"
                visible: !!root.controller.dismissible
                anchors.verticalCenter: parent.verticalCenter
                name: "xmark"
                size: QYTheme.fontSizeNano
                bold: true
                color: QYTheme.textSecondary
            }
        }
        QYToolTip {
            objectName: "updateButton.help"
            visible: pill.hovered || pill.activeFocus
            text: root.controller.buttonHelp
        }
    }

    ProgressPill {
        id: progress
        visible: root.controller.showsProgress
        anchors.verticalCenter: parent.verticalCenter
        known: root.controller.progressKnown
        percent: root.controller.progressText
        fill: root.controller.progressFill
        help: root.controller.pillHelp
    }
}
