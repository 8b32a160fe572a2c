import QtQuick
import QtQuick.Templates as T
import Quarry

// A compact row of text segments, each as wide as its text; a click selects a segment's text.
// A selection that is none of the options selects no segment. The row is one Tab stop (the
// selected segment, else the first); the arrows, Home and End select another, as radio buttons do.
Item {
    id: root
    objectName: "segmented"
    property var options: []
    property string selection
    // Every click on a segment, also on the one already selected.
    signal chosen(string option)
    readonly property int selectedIndex: root.options.indexOf(root.selection)

    // Selects the segment a key names from segment `from`, and gives it the focus.
    function keyed(from, key) {
        const to = QYKit.segmentKeyed(from, key, root.options.length);
        if (to < 0)
            return false;
        const segment = segments.itemAt(to);
        segment.forceActiveFocus(Qt.TabFocusReason);
        segment.clicked();
        return true;
    }

    implicitWidth: row.implicitWidth + QYTheme.spacingXs
    implicitHeight: QYTheme.sizeXl

    Rectangle {
        anchors.fill: parent
        radius: QYTheme.controlRadius
        color: QYTheme.surface
        border.width: 1
        border.color: QYTheme.border
    }

    Row {
        id: row
        x: QYTheme.spacingXxs
        y: QYTheme.spacingXxs
        spacing: QYTheme.spacingXxs

        Repeater {
            id: segments
            model: root.options

            QYButtonBase {
                id: segment
                required property string modelData
                required property int index
                checkable: true
                checked: modelData === root.selection
                focusPolicy: index === Math.max(0, root.selectedIndex) ? Qt.TabFocus : Qt.NoFocus
                Keys.onPressed: event => event.accepted = root.keyed(segment.index, event.key)
                accessibleRole: Accessible.RadioButton
                Accessible.name: segment.modelData
                onClicked: {
                    checked = Qt.binding(() => segment.modelData === root.selection);
                    root.selection = segment.modelData;
                    root.chosen(segment.modelData);
                }
                QYFocusRing { cornerRadius: QYTheme.smallRadius }
                objectName: root.objectName + ".segment." + index
                width: text.implicitWidth + QYTheme.sizeL
                height: QYTheme.sizeL

                Rectangle {
                    anchors.fill: parent
                    radius: QYTheme.smallRadius
                    color: segment.checked ? QYTheme.surfaceHover : "transparent"
                }
                Text {
                    id: text
                    anchors.centerIn: parent
                    text: segment.modelData
                    textFormat: Text.PlainText
                    color: segment.checked ? QYTheme.textPrimary : QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, segment.checked ? Font.DemiBold : Font.Medium)
                }
            }
        }
    }
}
