import QtQuick
import QtQuick.Controls.Basic
import Quarry

// A capsule that opens a menu under itself. Entries are {"value","label"}, or {"divider":
// true} for a line; choosing an entry closes the menu and reports its value.
Item {
    id: root
    objectName: "filterMenu"
    property string label
    property var entries: []
    // The capsule's look without a chevron, for a look-alike button.
    property Component face: null
    signal chosen(var value)
    // The same choice, as its whole entry (which may carry more than its value).
    signal picked(var entry)

    implicitWidth: face ? faceLoader.implicitWidth : capsule.implicitWidth
    implicitHeight: QYTheme.sizeLPlus

    Rectangle {
        id: capsule
        visible: root.face === null
        implicitWidth: content.implicitWidth + QYTheme.sizeSPlus
        anchors.fill: parent
        radius: QYTheme.radiusM
        color: QYTheme.surfaceHover
        border.width: 1
        border.color: QYTheme.border
        Row {
            id: content
            anchors.centerIn: parent
            spacing: QYTheme.spacingS
            Text {
                objectName: root.objectName + ".label"
                anchors.verticalCenter: parent.verticalCenter
                text: root.label
                textFormat: Text.PlainText
                maximumLineCount: 1
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
            }
            QYSymbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.down"
                size: QYTheme.fontSizeNano
                bold: true
                color: QYTheme.textSecondary
            }
        }
    }
    Loader {
        id: faceLoader
        active: root.face !== null
        sourceComponent: root.face
    }

    QYPressArea {
        name: root.label
        role: Accessible.ComboBox
        objectName: root.objectName + ".open"
        anchors.fill: parent
        onClicked: menu.opened ? menu.close() : menu.open()
    }

    Popup {
        id: menu
        y: root.height + QYTheme.spacingXs
        width: Math.max(QYTheme.extentL, list.implicitWidth)
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        background: Rectangle {
            color: QYTheme.surfaceRaised
            radius: QYTheme.radiusM
            border.width: 1
            border.color: QYTheme.border
        }
        Column {
            id: list
            objectName: root.objectName + ".menu"
            width: parent.width
            topPadding: QYTheme.spacingXs
            bottomPadding: QYTheme.spacingXs
            Repeater {
                model: root.entries
                Item {
                    id: entry
                    required property var modelData
                    required property int index
                    readonly property bool divider: modelData.divider === true
                    // Named by value; the entry for none is ".item.none".
                    objectName: divider ? root.objectName + ".divider"
                              : root.objectName + ".item."
                                + (modelData.value === "" ? "none" : modelData.value)
                    width: list.width
                    implicitWidth: text.implicitWidth + QYTheme.sizeL
                    height: divider ? QYTheme.sizeXxs + 1 : QYTheme.sizeLPlus
                    Rectangle {
                        visible: entry.divider
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 1
                        color: QYTheme.border
                    }
                    Rectangle {
                        anchors.fill: parent
                        visible: !entry.divider && hover.hovered
                        color: QYTheme.surfaceHover
                    }
                    Text {
                        id: text
                        visible: !entry.divider
                        x: QYTheme.spacingXl
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.divider ? "" : entry.modelData.label
                        textFormat: Text.PlainText
                        color: QYTheme.textPrimary
                        font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                    }
                    QYPressArea {
                        name: entry.divider ? "" : entry.modelData.label
                        role: Accessible.MenuItem
                        visible: !entry.divider
                        id: hover
                        anchors.fill: parent
                        enabled: !entry.divider
                        onClicked: {
                            menu.close();
                            root.chosen(entry.modelData.value);
                            root.picked(entry.modelData);
                        }
                    }
                }
            }
        }
    }
}
