import QtQuick
import Quarry

// The editor drawer over a screen: a black scrim at 0.45 that closes the drawer when tapped,
// and the drawer, 580 wide and as tall as the layer, in from the trailing edge, made afresh for
// every editor the host hands out.
Item {
    id: root
    objectName: "editorLayer"
    required property MonitorEditorHost host
    // Whether the screen beneath presents the drawer that the host holds.
    property bool allowed: true
    readonly property bool open: allowed && host.shown

    visible: scrim.opacity > 0 || open

    Rectangle {
        id: scrim
        objectName: "editor.scrim"
        anchors.fill: parent
        color: QYTheme.black
        opacity: root.open ? 0.45 : 0
        Behavior on opacity {
            enabled: !QYTheme.reduceMotion
            NumberAnimation { duration: QYTheme.slideDuration; easing.type: Easing.InOutQuad }
        }
        MouseArea {
            anchors.fill: parent
            enabled: root.open
            // Nothing beneath stays hovered, so no tooltip of the screen lies over the drawer.
            hoverEnabled: root.open
            onClicked: root.host.close()
            onWheel: wheel => wheel.accepted = true
        }
    }

    // The drawer holds the keyboard while open; Escape closes it without saving, unless its own
    // question is up and answers Escape itself.
    QYKeyLayer {
        id: slot
        active: root.open
        onCloseRequested: if (root.host.editor) root.host.editor.cancel()
        width: QYTheme.drawerWidth
        height: parent.height
        x: root.open ? parent.width - width : parent.width
        Behavior on x {
            enabled: !QYTheme.reduceMotion
            NumberAnimation { duration: QYTheme.slideDuration; easing.type: Easing.InOutQuad }
        }
        Repeater {
            model: root.open && root.host.editor ? [root.host.editor] : []
            delegate: MonitorEditorDrawer {
                required property var modelData
                width: slot.width
                height: slot.height
                model: modelData
            }
        }
    }
}
