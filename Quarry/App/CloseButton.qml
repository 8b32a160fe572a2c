import QtQuick
import QtQuick.Templates as T
import Quarry

// The "xmark" in a 26 by 26 frame that closes a panel or sheet.
T.AbstractButton {
    id: root
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Close")
    QYFocusRing { cornerRadius: QYTheme.radiusM }
    width: QYTheme.iconButtonSize
    height: QYTheme.iconButtonSize
    QYSymbol {
        anchors.centerIn: parent
        name: "xmark"
        size: 12
        color: QYTheme.textTertiary
    }
}
