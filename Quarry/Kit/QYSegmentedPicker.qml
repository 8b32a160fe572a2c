import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Quarry

// A row of segments that share the picker's width, each selecting its `value`; a click sets the
// value again even when its segment is already selected. The row is one Tab stop (the selected
// segment, else the first); the arrows, Home and End select another, as radio buttons do.
Item {
    id: root
    objectName: "segmentedPicker"
    // [{value, title}, ...]
    property var segments: []
    property var selection
    readonly property int selectedIndex: {
        for (let i = 0; i < root.segments.length; ++i)
            if (root.segments[i].value === root.selection)
                return i;
        return -1;
    }

    // Selects the segment a key names from segment `from`, and gives it the focus.
    function keyed(from, key) {
        const to = QYKit.segmentKeyed(from, key, root.segments.length);
        if (to < 0)
            return false;
        const segment = segments.itemAt(to);
        segment.forceActiveFocus(Qt.TabFocusReason);
        segment.clicked();
        return true;
    }

    implicitWidth: row.implicitWidth + QYTheme.spacingS
    implicitHeight: row.implicitHeight + QYTheme.spacingS

    Rectangle {
        anchors.fill: parent
        radius: QYTheme.radiusM
        color: QYTheme.surfaceHover
        border.width: 1
        border.color: QYTheme.border
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: QYTheme.spacingXs
        spacing: QYTheme.spacingXxs

        Repeater {
            id: segments
            model: root.segments

            // A radio button each, so that screen readers read the choice and which is on.
            QYButtonBase {
                id: segment
                required property var modelData
                required property int index
                checkable: true
                checked: modelData.value === root.selection
                focusPolicy: index === Math.max(0, root.selectedIndex) ? Qt.TabFocus : Qt.NoFocus
                Keys.onPressed: event => event.accepted = root.keyed(segment.index, event.key)
                accessibleRole: Accessible.RadioButton
                Accessible.name: segment.modelData.title
                onClicked: {
                    checked = Qt.binding(() => segment.modelData.value === root.selection);
                    root.selection = segment.modelData.value;
                }
                QYFocusRing { cornerRadius: QYTheme.smallRadius }
                objectName: root.objectName + ".segment." + index
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                implicitWidth: title.implicitWidth + QYTheme.spacingM
                implicitHeight: title.implicitHeight + QYTheme.sizeXsPlus

                Rectangle {
                    anchors.fill: parent
                    radius: QYTheme.radiusS
                    color: segment.checked ? QYTheme.accent : "transparent"
                }
                Text {
                    id: title
                    x: QYTheme.spacingXs
                    width: parent.width - QYTheme.spacingM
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
                    font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.DemiBold)
                }
            }
        }
    }
}
