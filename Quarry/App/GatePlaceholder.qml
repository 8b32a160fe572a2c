import QtQuick
import Quarry

// A start-up screen that stands in for its own until that is built.
Item {
    id: root
    required property var placeholder

    StateMessage {
        objectName: root.objectName + ".message"
        anchors.centerIn: parent
        width: Math.min(460, parent.width)
        icon: "sparkles"
        title: root.placeholder.title
        detail: root.placeholder.detail
        actionTitle: root.placeholder.actionTitle
        actionKind: "primary"
        onAction: root.placeholder.finish()
    }
}
