import QtQuick
import Quarry

// The "xmark" in a 26 by 26 frame that closes a panel or sheet.
QYButtonBase {
    id: root
    Accessible.name: qsTr("Close")
    QYFocusRing { cornerRadius: QYTheme.radiusM }
    width: QYTheme.iconButtonSize
    height: QYTheme.iconButtonSize
    QYSymbol {
        anchors.centerIn: parent
        name: "xmark"
        size: QYTheme.fontSizeCaption
        color: QYTheme.textTertiary
    }
}
