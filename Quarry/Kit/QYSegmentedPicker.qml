import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Quarry

// A row of segments that share the picker's width, each selecting its `value`; a click sets the
// value again even when its segment is already selected.
Item {
    id: root
    objectName: "segmentedPicker"
    // [{value, title}, ...]
    property var segments: []
    property var selection

    implicitWidth: row.implicitWidth + 6
    implicitHeight: row.implicitHeight + 6

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: QYTheme.surfaceHover
        border.width: 1
        border.color: QYTheme.border
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 3
        spacing: 2

        Repeater {
            model: root.segments

            // A radio button each, so that screen readers read the choice and which is on.
            T.AbstractButton {
                id: segment
                required property var modelData
                required property int index
                checkable: true
                checked: modelData.value === root.selection
                focusPolicy: Qt.TabFocus
                Accessible.role: Accessible.RadioButton
                Accessible.name: segment.modelData.title
                Accessible.checkable: true
                Accessible.checked: segment.checked
                onClicked: {
                    checked = Qt.binding(() => segment.modelData.value === root.selection);
                    root.selection = segment.modelData.value;
                }
                Keys.onReturnPressed: segment.clicked()
                QYFocusRing { cornerRadius: QYTheme.smallRadius }
                objectName: root.objectName + ".segment." + index
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                implicitWidth: title.implicitWidth + 8
                implicitHeight: title.implicitHeight + 14

                Rectangle {
                    anchors.fill: parent
                    radius: 3
                    color: segment.checked ? QYTheme.accent : "transparent"
                }
                Text {
                    id: title
                    x: 4
                    width: parent.width - 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: segment.modelData.title
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: Math.floor(11 * 0.85)
                    color: segment.checked ? QYTheme.white : QYTheme.textSecondary
                    font: QYTheme.systemFont(11, Font.DemiBold)
                }
            }
        }
    }
}
