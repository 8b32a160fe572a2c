import QtQuick
import Quarry

// A settings card with a symbol, a title over a subtitle and a switch, and optional extra rows
// under it, lined up with the title.
SettingsCard {
    id: root
    property string icon
    property string title
    property string subtitle
    property bool value: false
    property string switchName
    default property alias extra: extraColumn.data
    signal toggled(bool on)

    Item {
        width: parent.width
        height: Math.max(textColumn.implicitHeight, toggle.implicitHeight)
        Item {
            width: QYTheme.sizeMPlus
            height: parent.height
            QYSymbol {
                anchors.centerIn: parent
                name: root.icon
                size: QYTheme.fontSizeBody
                color: QYTheme.textSecondary
            }
        }
        Column {
            id: textColumn
            x: QYTheme.sizeXl
            width: parent.width - QYTheme.sizeXl - QYTheme.spacingS - toggle.width
            anchors.verticalCenter: parent.verticalCenter
            spacing: QYTheme.spacingXxs
            Text {
                text: root.title
                color: QYTheme.textPrimary
                font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.DemiBold)
            }
            Text {
                width: parent.width
                text: root.subtitle
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                wrapMode: Text.Wrap
            }
        }
        SettingsSwitch {
            id: toggle
            objectName: root.switchName
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            value: root.value
            accessibleName: root.title
            onFlipped: on => root.toggled(on)
        }
    }
    Column {
        id: extraColumn
        x: QYTheme.sizeXl
        width: parent.width - QYTheme.sizeXl
        spacing: QYTheme.spacingXs
    }
}
