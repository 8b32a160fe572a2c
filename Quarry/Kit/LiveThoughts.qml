import QtQuick
import Quarry

// Streamed text in a box that grows with it up to `maxHeight` and then scrolls; each change of
// the text brings its end into view. Shows `placeholder`, dimmer, while the text is empty.
Item {
    id: root
    objectName: "liveThoughts"
    property string text
    property string placeholder
    property real maxHeight: QYTheme.extentM

    implicitWidth: shown.implicitWidth
    implicitHeight: Math.min(flick.contentHeight, maxHeight)

    // The box follows changes of the text, not the text it first shows.
    property bool appeared: false
    Component.onCompleted: appeared = true
    onTextChanged: if (appeared) Qt.callLater(root.scrollToTail)

    function scrollToTail() {
        follow.to = Math.max(0, flick.contentHeight - flick.height);
        if (QYTheme.reduceMotion)
            flick.contentY = follow.to;
        else
            follow.restart();
    }

    Flickable {
        id: flick
        objectName: root.objectName + ".scroll"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: shown.height + tail.height
        boundsBehavior: Flickable.StopAtBounds

        NumberAnimation {
            id: follow
            target: flick
            property: "contentY"
            duration: QYTheme.revealDuration
            easing.type: Easing.Linear
        }

        TextEdit {
            id: shown
            objectName: root.objectName + ".text"
            width: flick.width
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            text: root.text !== "" ? root.text : root.placeholder
            color: root.text !== "" ? QYTheme.textSecondary : QYTheme.textTertiary
            font.family: QYTheme.monospacedFamily
            font.pixelSize: QYTheme.fontSizeCaption
        }

        // What the box scrolls to.
        Item {
            id: tail
            objectName: "thoughts-tail"
            y: shown.height
            width: 1
            height: 1
        }
    }
}
