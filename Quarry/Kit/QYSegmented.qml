import QtQuick
import QtQuick.Templates as T
import Quarry

// A compact row of text segments, each as wide as its text; a click selects a segment's text.
// A selection that is none of the options selects no segment.
Item {
    id: root
    objectName: "segmented"
    property var options: []
    property string selection
    // Every click on a segment, also on the one already selected.
    signal chosen(string option)

    implicitWidth: row.implicitWidth + 4
    implicitHeight: 28

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: QYTheme.surface
        border.width: 1
        border.color: QYTheme.border
    }

    Row {
        id: row
        x: 2
        y: 2
        spacing: 2

        Repeater {
            model: root.options

            T.AbstractButton {
                id: segment
                required property string modelData
                required property int index
                checkable: true
                checked: modelData === root.selection
                focusPolicy: Qt.TabFocus
                Accessible.role: Accessible.RadioButton
                Accessible.name: segment.modelData
                Accessible.checkable: true
                Accessible.checked: segment.checked
                onClicked: {
                    checked = Qt.binding(() => segment.modelData === root.selection);
                    root.selection = segment.modelData;
                    root.chosen(segment.modelData);
                }
                Keys.onReturnPressed: segment.clicked()
                QYFocusRing { cornerRadius: QYTheme.smallRadius }
                objectName: root.objectName + ".segment." + index
                width: text.implicitWidth + 24
                height: 24

                Rectangle {
                    anchors.fill: parent
                    radius: 3
                    color: segment.checked ? QYTheme.surfaceHover : "transparent"
                }
                Text {
                    id: text
                    anchors.centerIn: parent
                    text: segment.modelData
                    textFormat: Text.PlainText
                    color: segment.checked ? QYTheme.textPrimary : QYTheme.textTertiary
                    font: QYTheme.systemFont(12, segment.checked ? Font.DemiBold : Font.Medium)
                }
            }
        }
    }
}
