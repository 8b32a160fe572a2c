import QtQuick
import Quarry

// The install's output in a 180-high box, each line marked by its stream; a change in the
// number of lines scrolls to the newest, and nothing else moves it.
Rectangle {
    id: root
    objectName: "setup.log"
    // Each {mark, markColor, textColor, text}; the colours are theme token names.
    property var lines: []
    readonly property int count: lines.length
    property bool appeared: false

    height: QYTheme.extentL
    radius: QYTheme.radiusL
    color: QYTheme.background
    border.width: 1
    border.color: QYTheme.border

    Component.onCompleted: appeared = true
    onCountChanged: if (appeared) Qt.callLater(root.scrollToTail)

    function scrollToTail() {
        follow.to = Math.max(0, flick.contentHeight - flick.height);
        if (QYTheme.reduceMotion)
            flick.contentY = follow.to;
        else
            follow.restart();
    }

    Flickable {
        id: flick
        objectName: "setup.log.scroll"
        anchors.fill: parent
        anchors.margins: 1
        clip: true
        contentWidth: width
        contentHeight: column.height + QYTheme.spacingXxxl
        boundsBehavior: Flickable.StopAtBounds

        NumberAnimation {
            id: follow
            target: flick
            property: "contentY"
            duration: QYTheme.revealDuration
            easing.type: Easing.Linear
        }

        Column {
            id: column
            x: QYTheme.spacingL
            y: QYTheme.spacingL
            width: flick.width - QYTheme.spacingXxxl
            spacing: QYTheme.spacingXxs

            Repeater {
                model: root.lines
                delegate: Row {
                    id: line
                    required property var modelData
                    width: column.width
                    spacing: QYTheme.spacingS
                    Text {
                        id: mark
                        text: line.modelData.mark
                        textFormat: Text.PlainText
                        color: QYTheme[line.modelData.markColor]
                        font.family: QYTheme.monospacedFamily
                        font.pixelSize: QYTheme.fontSizeMini
                        font.weight: Font.DemiBold
                    }
                    TextEdit {
                        width: line.width - mark.width - QYTheme.spacingS
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        text: line.modelData.text
                        color: QYTheme[line.modelData.textColor]
                        font.family: QYTheme.monospacedFamily
                        font.pixelSize: QYTheme.fontSizeMini
                    }
                }
            }
            // What the log scrolls to.
            Item {
                objectName: "log-tail"
                width: 1
                height: 1
            }
        }
    }
}
