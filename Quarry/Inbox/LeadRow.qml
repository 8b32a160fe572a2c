pragma ComponentBehavior: Bound
import QtQuick
import Quarry

// One lead of the inbox list: the check box, and the body that selects the lead, with the
// author and age, the post, the monitor and reply chips, the reply state, the last contact, the
// tags and the archived badge.
Item {
    id: root
    objectName: "leadRow"
    // The fields of one row of the inbox's list.
    required property string author
    required property string handle
    required property string age
    required property string text
    required property list<string> monitorChips
    required property string replyChip
    required property string replyState
    required property bool replied
    required property string lastContactLine
    // Each {"text","kind"}.
    required property var tagPills
    required property bool archived
    required property bool checked
    required property bool selected
    property string archivedText
    signal toggleCheck()
    signal tap()

    implicitHeight: body.implicitHeight + QYTheme.spacingXl
    // The inbox's keyboard place: its list gives the current lead's entry the focus.
    QYFocusRing {
        anchors.margins: 1
        z: 5
        visible: root.activeFocus || (root.parent !== null && root.parent.activeFocus)
    }

    // The selected row stands out from the black list: a lighter fill and the accent edge.
    Rectangle {
        objectName: root.objectName + ".fill"
        anchors.fill: parent
        color: root.selected ? QYTheme.surfaceHover : "transparent"
    }
    Rectangle {
        objectName: root.objectName + ".edge"
        visible: root.selected
        width: QYTheme.strokeWidth
        height: parent.height
        color: QYTheme.accent
    }

    Item {
        id: check
        objectName: root.objectName + ".check"
        readonly property bool checked: root.checked
        x: QYTheme.spacingM
        y: QYTheme.spacingS + 1
        width: box.implicitWidth
        height: box.implicitHeight
        QYSymbol {
            id: box
            name: root.checked ? "checkmark.square.fill" : "square"
            size: QYTheme.fontSizeBody
            color: root.checked ? QYTheme.accent : QYTheme.textTertiary
        }
        QYPressArea {
            anchors.margins: -QYTheme.spacingXs
            name: qsTr("Select %1").arg(root.author)
            role: Accessible.CheckBox
            // The list's keys reach it: the list is one Tab stop.
            focusPolicy: Qt.NoFocus
            accessibleChecked: root.checked
            onClicked: root.toggleCheck()
        }
    }

    Column {
        id: body
        objectName: root.objectName + ".body"
        x: check.x + check.width + QYTheme.spacingS
        y: QYTheme.spacingS
        width: root.width - x - QYTheme.spacingM
        spacing: QYTheme.spacingXs

        Item {
            width: parent.width
            height: Math.max(authorText.implicitHeight, QYTheme.sizeXsPlus)
            Row {
                id: authorRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: QYTheme.spacingXs
                QYSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "star.fill"
                    size: QYTheme.fontSizeCaption
                    color: QYTheme.warn
                }
                Text {
                    id: authorText
                    objectName: root.objectName + ".author"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, body.width - QYTheme.spacingXxl - handleText.shownWidth
                                    - ageText.implicitWidth - 16)
                    text: root.author
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
                }
                Text {
                    id: handleText
                    objectName: root.objectName + ".handle"
                    // Without a display name the author is the handle, shown once.
                    visible: root.handle !== root.author
                    readonly property real shownWidth: visible ? implicitWidth : 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.handle
                    textFormat: Text.PlainText
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                }
            }
            Text {
                id: ageText
                objectName: root.objectName + ".age"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: root.age
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
            }
        }

        Text {
            objectName: root.objectName + ".text"
            width: parent.width
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: QYTheme.textSecondary
            font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
        }

        Item {
            width: parent.width
            height: Math.max(chips.implicitHeight, replyStateText.implicitHeight)
            Row {
                id: chips
                anchors.verticalCenter: parent.verticalCenter
                spacing: QYTheme.spacingXs
                Repeater {
                    model: root.monitorChips
                    ChipLabel {
                        required property string modelData
                        objectName: root.objectName + ".monitor"
                        icon: "square.grid.2x2"
                        text: modelData
                        maxWidth: QYTheme.extentXs
                    }
                }
                ChipLabel {
                    objectName: root.objectName + ".replyChip"
                    visible: root.replyChip !== ""
                    icon: "arrowshape.turn.up.left.fill"
                    text: root.replyChip
                    maxWidth: QYTheme.extentM
                }
            }
            Text {
                id: replyStateText
                objectName: root.objectName + ".replyState"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: root.replyState
                color: root.replied ? QYTheme.accent : QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeMini, root.replied ? Font.Medium : Font.Normal)
            }
        }

        Text {
            objectName: root.objectName + ".lastContact"
            visible: root.lastContactLine !== ""
            width: parent.width
            text: root.lastContactLine
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: QYTheme.textTertiary
            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
        }

        FlowLayout {
            objectName: root.objectName + ".tags"
            visible: root.tagPills.length > 0
            width: parent.width
            spacing: QYTheme.spacingS
            lineSpacing: 5
            Repeater {
                model: root.tagPills
                TagPill {
                    required property var modelData
                    text: modelData.text
                    kind: modelData.kind
                }
            }
        }

        Item {
            visible: root.archived
            width: archivedBadge.implicitWidth + QYTheme.spacingXl
            height: archivedBadge.implicitHeight + QYTheme.spacingXs
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: QYTheme.surfaceHover
            }
            Text {
                id: archivedBadge
                objectName: root.objectName + ".archived"
                anchors.centerIn: parent
                text: root.archivedText
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeMicro, Font.DemiBold)
            }
        }
    }

    // The body takes the click; the check box lies over it.
    QYPressArea {
        anchors.fill: undefined
        x: body.x
        width: root.width - x
        height: root.height
        z: -1
        name: root.author + ", " + root.age + ": " + root.text
        role: Accessible.ListItem
        focusPolicy: Qt.NoFocus
        Accessible.selectable: true
        Accessible.selected: root.selected
        onClicked: root.tap()
    }
}
