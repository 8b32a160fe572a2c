import QtQuick
import Quarry

// A header row with a chevron that turns down while `isOpen`, and below it, only while open,
// the view `content` builds. A click anywhere on the header flips `isOpen`.
Item {
    id: root
    objectName: "disclosure"
    property string title
    property bool isOpen: false
    property Component content
    readonly property bool checked: isOpen
    property bool appeared: false
    Component.onCompleted: appeared = true

    implicitWidth: Math.max(headerRow.implicitWidth, body.implicitWidth)
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: QYTheme.spacingS

        Item {
            id: header
            objectName: root.objectName + ".header"
            width: parent.width
            height: headerRow.implicitHeight

            Row {
                id: headerRow
                spacing: QYTheme.spacingS

                // A square box, so that the turned chevron keeps its gap to the title.
                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(chevron.width, chevron.height)
                    height: width

                    QYSymbol {
                        id: chevron
                        anchors.centerIn: parent
                        name: "chevron.right"
                        size: QYTheme.fontSizeNano
                        bold: true
                        color: QYTheme.textTertiary
                        rotation: root.isOpen ? 90 : 0
                        Behavior on rotation {
                            enabled: !QYTheme.reduceMotion
                            NumberAnimation {
                                duration: QYTheme.quickDuration
                                easing.type: QYTheme.quickEasing
                            }
                        }
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.title
                    textFormat: Text.PlainText
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                }
            }

            QYPressArea {
                name: root.title
                Accessible.description: root.isOpen ? qsTr("Open") : qsTr("Closed")
                onClicked: root.isOpen = !root.isOpen
            }
        }

        Loader {
            id: body
            objectName: root.objectName + ".content"
            active: root.isOpen
            visible: active
            width: parent.width
            sourceComponent: root.content
            // Content opened by a click fades in with the chevron's turn; content open from the
            // start is simply there.
            opacity: 1
            onLoaded: if (root.appeared && !QYTheme.reduceMotion) fadeIn.restart()

            NumberAnimation {
                id: fadeIn
                target: body
                property: "opacity"
                from: 0
                to: 1
                duration: QYTheme.quickDuration
                easing.type: QYTheme.quickEasing
            }
        }
    }
}
