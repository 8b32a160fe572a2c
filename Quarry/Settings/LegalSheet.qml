import QtQuick
import QtQuick.Controls
import Quarry

// The terms and privacy text in a sheet of its own, closed with its own button.
Rectangle {
    id: root
    objectName: "legalSheet"
    required property var terms
    signal dismiss()
    width: 540
    height: 460
    radius: 10
    clip: true
    color: QYTheme.surfaceRaised
    border.width: 1
    border.color: QYTheme.border

    CloseButton {
        objectName: "legalSheet.close"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        z: 1
        onClicked: root.dismiss()
    }
    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.margins: 16
        anchors.topMargin: 40
        contentHeight: prose.implicitHeight
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
        LegalProse {
            id: prose
            width: scroller.width - 12
            blocks: root.terms.blocks
        }
    }
}
