import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quarry

// A one-line field that opens its own list of values below itself. Hover and the arrow keys
// move the highlight (the keys wrap at both ends), a click or Return chooses and closes, Escape
// or a click outside closes; the selected value carries a check mark, and a value may carry a
// second, smaller line. The list is max(minWidth, 220) wide; the field as wide as it is given.
// The list opens below the field from its left edge, or where the window has room for it.
// The field is a Quick Controls button, so Tab reaches it and Space opens it.
QYButtonBase {
    id: root
    objectName: "dropdown"
    property var options: []
    property var selection
    // The text shown for a value, in the field and in the list.
    property var label: function (value) { return String(value) }
    // A value's second line in the list; undefined for none.
    property var caption: function (value) { return undefined }
    property real minWidth: 0

    property bool open: false
    // What a screen reader calls the field; the owner names what it chooses.
    property string accessibleName: label(selection)
    property int highlight: 0
    readonly property bool listFocused: list.activeFocus

    function moveHighlight(step) {
        highlight = QYKit.dropdownMovedHighlight(highlight, step, options.length);
    }
    function commitHighlight() {
        if (!QYKit.dropdownChoosable(highlight, options.length))
            return;
        choose(options[highlight]);
        open = false;
    }
    function choose(value) {
        selection = value;
    }

    implicitWidth: QYTheme.dropdownWidth
    implicitHeight: QYTheme.sizeXxl

    onOpenChanged: open ? popover.open() : popover.close()
    Component.onCompleted: if (open) popover.open()

    Rectangle {
        anchors.fill: parent
        radius: QYTheme.radiusM
        color: QYTheme.background
        border.width: 1
        border.color: root.open ? QYTheme.accentRing : QYTheme.border
    }

    Text {
        objectName: root.objectName + ".value"
        anchors.left: parent.left
        anchors.leftMargin: QYTheme.spacingL
        anchors.right: chevron.left
        anchors.rightMargin: QYTheme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        text: root.label(root.selection)
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: QYTheme.textPrimary
        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
    }

    QYSymbol {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: QYTheme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron.up.chevron.down"
        size: QYTheme.fontSizeNano
        color: QYTheme.textTertiary
    }

    accessibleRole: Accessible.ComboBox
    Accessible.name: root.accessibleName
    Accessible.description: root.label(root.selection)
    onClicked: root.open = !root.open
    Keys.onDownPressed: root.open = true
    QYFocusRing {}

    // Where the field is pressed: the whole button.
    Item {
        objectName: root.objectName + ".field"
        anchors.fill: parent
    }

    // Placed each time it opens, towards the sides of the window with room.
    function placeList() {
        const window = root.Window.window;
        if (!window) return;
        const at = root.mapToItem(null, 0, 0);
        const place = QYKit.dropdownListPlace(Qt.rect(at.x, at.y, root.width, root.height),
                                              Qt.size(popover.width, popover.implicitHeight),
                                              Qt.size(window.width, window.height));
        popover.x = place.x;
        popover.y = place.y;
    }

    Popup {
        id: popover
        y: root.height + QYTheme.spacingXs
        width: QYKit.dropdownListWidth(root.minWidth)
        padding: 0
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onAboutToShow: {
            root.highlight = QYKit.dropdownOpeningHighlight(root.options, root.selection);
            root.placeList();
        }
        // Once the list is on screen it takes the keys.
        onOpened: Qt.callLater(list.forceActiveFocus)
        onClosed: root.open = false

        background: Rectangle {
            color: QYTheme.surfaceRaised
            radius: QYTheme.radiusM
            border.width: 1
            border.color: QYTheme.border
        }

        Column {
            id: list
            objectName: root.objectName + ".list"
            width: parent.width
            topPadding: QYTheme.spacingXs
            bottomPadding: QYTheme.spacingXs

            Keys.onPressed: function (event) {
                if (event.key === Qt.Key_Down)
                    root.moveHighlight(1);
                else if (event.key === Qt.Key_Up)
                    root.moveHighlight(-1);
                else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                    root.commitHighlight();
                else
                    return;
                event.accepted = true;
            }

            Repeater {
                model: root.options

                QYButtonBase {
                    id: row
                    required property var modelData
                    required property int index
                    readonly property bool selected: modelData === root.selection
                    readonly property bool highlighted: index === root.highlight
                    readonly property var captionText: root.caption(modelData)
                    objectName: root.objectName + ".row." + index
                    width: list.width
                    height: texts.implicitHeight + QYTheme.spacingXl

                    Rectangle {
                        objectName: row.objectName + ".highlight"
                        anchors.fill: parent
                        visible: row.highlighted
                        color: QYTheme.surfaceHover
                    }

                    Column {
                        id: texts
                        x: QYTheme.spacingL
                        width: parent.width - QYTheme.spacingXxxl - QYTheme.spacingXl - check.width
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 1

                        Text {
                            width: parent.width
                            text: root.label(row.modelData)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: row.selected || row.highlighted ? QYTheme.textPrimary
                                                                   : QYTheme.textSecondary
                            font: QYTheme.systemFont(QYTheme.fontSizeCaption, row.selected ? Font.DemiBold : Font.Normal)
                        }
                        Text {
                            visible: row.captionText !== undefined && row.captionText !== null
                            width: parent.width
                            text: visible ? row.captionText : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: QYTheme.textTertiary
                            font: QYTheme.systemFont(QYTheme.fontSizeMicro, Font.Normal)
                        }
                    }

                    QYSymbol {
                        id: check
                        objectName: row.objectName + ".check"
                        anchors.right: parent.right
                        anchors.rightMargin: QYTheme.spacingL
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.selected
                        name: "checkmark"
                        size: QYTheme.fontSizeNano
                        bold: true
                        color: QYTheme.accent
                    }

                    // The list's keys move among the rows; a screen reader reads each one.
                    focusPolicy: Qt.NoFocus
                    accessibleRole: Accessible.ListItem
                    Accessible.name: root.label(row.modelData)
                    Accessible.selected: row.selected
                    // Rows pass under a still pointer while the list takes its place; only a
                    // pointer over the list in its place moves the highlight.
                    hoverEnabled: popover.opened
                    onHoveredChanged: if (hovered) root.highlight = row.index
                    onClicked: {
                        root.choose(row.modelData);
                        root.open = false;
                    }
                }
            }
        }
    }
}
