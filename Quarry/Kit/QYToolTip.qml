import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The app's tooltip: light text in the app's font on a dark raised surface, placed beside the
// control it describes (its parent) so that it covers neither it nor its neighbours, and gone
// once a click lands anywhere, until the pointer leaves and comes back. It shows its text as
// written: tooltips carry names, tags, versions and messages from outside, which must never be
// read as markup (no styling, no images fetched). The popup is made only while the tooltip is
// asked to show (`visible`): a screen's many tooltips cost nothing until one is hovered.
Item {
    id: root
    // "above", "below" or "right" of the control: right for one in a column.
    property string side: "above"
    property string text
    // Milliseconds from being asked to show to showing.
    property int delay: 0
    // The control it describes: the parent it is declared in.
    readonly property Item control: root.parent
    width: 0
    height: 0

    Loader {
        active: root.visible
        sourceComponent: ToolTip {
            id: tip
            parent: root.control
            visible: true
            text: root.text
            delay: root.delay
            // A press closes it; it shows again once asked anew (the pointer back over it).
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            width: Math.min(implicitWidth, QYTheme.toolTipMaxWidth)
            topPadding: QYTheme.spacingS
            bottomPadding: QYTheme.spacingS
            leftPadding: QYTheme.spacingM
            rightPadding: QYTheme.spacingM
            margins: QYTheme.spacingS
            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Medium)

            function place() {
                const control = root.control;
                const window = control ? control.Window.window : null;
                if (!window) return;
                const at = control.mapToItem(null, 0, 0);
                const place = QYKit.toolTipPlace(Qt.rect(at.x, at.y, control.width, control.height),
                                                 Qt.size(tip.width, tip.implicitHeight),
                                                 Qt.size(window.width, window.height), root.side);
                tip.x = place.x;
                tip.y = place.y;
            }
            onAboutToShow: place()
            onImplicitHeightChanged: if (visible) place()

            background: Rectangle {
                radius: QYTheme.radiusM
                color: QYTheme.surfaceRaised
                border.width: 1
                border.color: QYTheme.borderStrong
            }
            contentItem: Text {
                // The popup's own item carries no name; its text does, for tests to find it.
                objectName: root.objectName.length > 0 ? root.objectName + ".text" : ""
                text: tip.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: tip.font
                color: QYTheme.textPrimary
            }
        }
    }
}
