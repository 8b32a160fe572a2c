import QtQuick
import QtQuick.Controls
import Quarry

// The update button at the right end of the top bar: nothing while idle, a pill button while
// an update is offered or an update failed, the progress pill while it downloads and installs.
Item {
    id: root
    objectName: "updateButton"
    required property var controller

    implicitWidth: root.controller.showsButton ? pill.width
                 : root.controller.showsProgress ? progress.implicitWidth : 0
    implicitHeight: 24

    Rectangle {
        id: pill
        objectName: "updateButton.pill"
        visible: root.controller.showsButton
        anchors.verticalCenter: parent.verticalCenter
        width: title.implicitWidth + 16
        height: 24
        radius: 12
        color: QYTheme[root.controller.buttonTone]
        Accessible.role: Accessible.Button
        Accessible.name: root.controller.buttonTitle

        Text {
            id: title
            anchors.centerIn: parent
            text: root.controller.buttonTitle
            textFormat: Text.PlainText
            color: QYTheme.white
            font: QYTheme.systemFont(12, Font.DemiBold)
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: root.controller.update()
        }
        QYToolTip {
            objectName: "updateButton.help"
            visible: area.containsMouse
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
