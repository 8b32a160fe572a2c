import QtQuick
import QtQuick.Controls
import Quarry

// The app's tooltip: light text in the app's font on a dark raised surface, placed beside the
// control it describes (its parent) so that it covers neither it nor its neighbours, and gone
// once a click lands anywhere, until the pointer leaves and comes back. It shows its text as
// written: tooltips carry names, tags, versions and messages from outside, which must never be
// read as markup (no styling, no images fetched).
ToolTip {
    id: root
    // "above", "below" or "right" of the control: right for one in a column.
    property string side: "above"

    // A press closes it; the binding of `visible` stays, so it shows again at the next hover.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(implicitWidth, 320)
    topPadding: QYTheme.spacingS
    bottomPadding: QYTheme.spacingS
    leftPadding: QYTheme.spacingM
    rightPadding: QYTheme.spacingM
    margins: QYTheme.spacingS
    font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Medium)

    function place() {
        const control = root.parent;
        const window = control ? control.Window.window : null;
        if (!window) return;
        const at = control.mapToItem(null, 0, 0);
        const place = QYKit.toolTipPlace(Qt.rect(at.x, at.y, control.width, control.height),
                                         Qt.size(root.width, root.implicitHeight),
                                         Qt.size(window.width, window.height), root.side);
        root.x = place.x;
        root.y = place.y;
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
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: root.font
        color: QYTheme.textPrimary
    }
}
