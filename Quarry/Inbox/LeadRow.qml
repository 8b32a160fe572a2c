import QtQuick
import Quarry

// One lead of the inbox list: the check box, and the body that selects the lead, with the
// author and age, the post, the monitor and reply chips, the reply state, the last contact, the
// tags and the archived badge.
Item {
    id: root
    objectName: "leadRow"
    // A row of the inbox model's list.
    required property var row
    property bool selected: row.selected === true
    property bool checked: row.checked === true
    property string archivedText
    signal toggleCheck()
    signal tap()

    implicitHeight: body.implicitHeight + 12

    // The selected row stands out from the black list: a lighter fill and the accent edge.
    Rectangle {
        objectName: root.objectName + ".fill"
        anchors.fill: parent
        color: root.selected ? QYTheme.surfaceHover : "transparent"
    }
    Rectangle {
        objectName: root.objectName + ".edge"
        visible: root.selected
        width: 2
        height: parent.height
        color: QYTheme.accent
    }

    Item {
        id: check
        objectName: root.objectName + ".check"
        readonly property bool checked: root.checked
        x: 8
        y: 6 + 1
        width: box.implicitWidth
        height: box.implicitHeight
        QYSymbol {
            id: box
            name: root.checked ? "checkmark.square.fill" : "square"
            size: 15
            color: root.checked ? QYTheme.accent : QYTheme.textTertiary
        }
        MouseArea {
            anchors.fill: parent
            anchors.margins: -4
            onClicked: root.toggleCheck()
        }
    }

    Column {
        id: body
        objectName: root.objectName + ".body"
        x: check.x + check.width + 6
        y: 6
        width: root.width - x - 8
        spacing: 4

        Item {
            width: parent.width
            height: Math.max(author.implicitHeight, 14)
            Row {
                id: authorRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                QYSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "star.fill"
                    size: 12
                    color: QYTheme.warn
                }
                Text {
                    id: author
                    objectName: root.objectName + ".author"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, body.width - 16 - handle.implicitWidth
                                    - age.implicitWidth - 16)
                    text: root.row.author
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(14, Font.DemiBold)
                }
                Text {
                    id: handle
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.row.handle
                    textFormat: Text.PlainText
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(12, Font.Normal)
                }
            }
            Text {
                id: age
                objectName: root.objectName + ".age"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: root.row.age
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(11, Font.Normal)
            }
        }

        Text {
            objectName: root.objectName + ".text"
            width: parent.width
            text: root.row.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: QYTheme.textSecondary
            font: QYTheme.systemFont(13, Font.Normal)
        }

        Item {
            width: parent.width
            height: Math.max(chips.implicitHeight, replyState.implicitHeight)
            Row {
                id: chips
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Repeater {
                    model: root.row.monitorChips
                    ChipLabel {
                        required property string modelData
                        objectName: root.objectName + ".monitor"
                        icon: "square.grid.2x2"
                        text: modelData
                        maxWidth: 140
                    }
                }
                ChipLabel {
                    objectName: root.objectName + ".replyChip"
                    visible: root.row.replyChip !== ""
                    icon: "arrowshape.turn.up.left.fill"
                    text: root.row.replyChip
                    maxWidth: 160
                }
            }
            Text {
                id: replyState
                objectName: root.objectName + ".replyState"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: root.row.replyState
                color: root.row.replied ? QYTheme.accent : QYTheme.textTertiary
                font: QYTheme.systemFont(11, root.row.replied ? Font.Medium : Font.Normal)
            }
        }

        Text {
            objectName: root.objectName + ".lastContact"
            visible: root.row.lastContactLine !== ""
            width: parent.width
            text: root.row.lastContactLine
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: QYTheme.textTertiary
            font: QYTheme.systemFont(11, Font.Normal)
        }

        FlowLayout {
            objectName: root.objectName + ".tags"
            visible: root.row.tagPills.length > 0
            width: parent.width
            spacing: 5
            lineSpacing: 5
            Repeater {
                model: root.row.tagPills
                TagPill {
                    required property var modelData
                    text: modelData.text
                    kind: modelData.kind
                }
            }
        }

        Item {
            visible: root.row.archived
            width: archived.implicitWidth + 12
            height: archived.implicitHeight + 4
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: QYTheme.surfaceHover
            }
            Text {
                id: archived
                objectName: root.objectName + ".archived"
                anchors.centerIn: parent
                text: root.archivedText
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(10, Font.DemiBold)
            }
        }
    }

    // The body takes the click; the check box lies over it.
    MouseArea {
        x: body.x
        width: root.width - x
        height: root.height
        z: -1
        onClicked: root.tap()
    }
}
