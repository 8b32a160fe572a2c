import QtQuick
import Quarry

// The "xmark" in a 26 by 26 frame that closes a panel or sheet.
Item {
    id: root
    signal clicked()
    activeFocusOnTab: true
    Keys.onSpacePressed: root.clicked()
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    QYFocusRing { cornerRadius: 4 }
    width: 26
    height: 26
    QYSymbol {
        anchors.centerIn: parent
        name: "xmark"
        size: 12
        color: QYTheme.textTertiary
    }
    MouseArea {
        anchors.fill: parent
        onClicked: root.clicked()
    }
}
