import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quarry

// The bar across the top: the centred watch button that opens the monitor launcher, and the
// update button's place at the right end.
Rectangle {
    id: root
    objectName: "topWatchBar"
    required property var texts
    // The update controller (not "update", which is an item method); without one there is no
    // update button.
    property var updateModel: null
    signal openWatchBar()

    height: QYTheme.blockM
    color: QYTheme.background

    QYButtonBase {
        id: watch
        objectName: "topWatchBar.watch"
        hoverEnabled: true
        Accessible.name: root.texts.watchBar
        Accessible.description: root.texts.shortcut
        onClicked: root.openWatchBar()
        QYFocusRing { cornerRadius: QYTheme.controlRadius }
        anchors.centerIn: parent
        width: QYTheme.watchBarWidth
        height: QYTheme.sizeXxl

        Rectangle {
            anchors.fill: parent
            radius: QYTheme.controlRadius
            color: QYTheme.surfaceHover
            border.width: 1
            border.color: QYTheme.border
        }

        Row {
            anchors.left: parent.left
            anchors.leftMargin: QYTheme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            spacing: QYTheme.spacingS
            QYSymbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "dot.radiowaves.left.and.right"
                size: QYTheme.fontSizeSmall
                color: QYTheme.textTertiary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.texts.watchBar
                color: QYTheme.textTertiary
                font: QYTheme.smallFont
            }
        }
        Rectangle {
            anchors.right: parent.right
            anchors.rightMargin: QYTheme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            width: badge.implicitWidth + QYTheme.spacingXl
            height: QYTheme.sizeMPlus
            radius: QYTheme.radiusS
            color: QYTheme.surfacePressed
            Text {
                id: badge
                anchors.centerIn: parent
                text: root.texts.shortcut
                textFormat: Text.PlainText
                color: QYTheme.textTertiary
                font.family: QYTheme.fontFamily
                font.pixelSize: QYTheme.fontSizeMini
                font.weight: Font.DemiBold
            }
        }
        QYToolTip {
            side: "below"
            visible: watch.hovered
            text: root.texts.watchBarHelp
        }
    }

    Loader {
        anchors.right: parent.right
        anchors.rightMargin: QYTheme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        active: root.updateModel !== null
        sourceComponent: UpdateButton {
            controller: root.updateModel
        }
    }
}
