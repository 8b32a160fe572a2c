import QtQuick
import Quarry

// The app's logo: a bold chevron and an accent dot that carries no ring, a steady ring or
// pulsing rings. Every size is a fraction of `height`; rings draw beyond the mark and do not
// change its size. The pulse runs only for a while after it starts (PulseRings).
Item {
    id: root
    objectName: "brandMark"
    // "none", "on" or "pulse".
    property string ring: "none"
    readonly property var metrics: QYKit.brandMark(height)

    implicitHeight: QYTheme.sizeMPlus
    implicitWidth: chevron.width + metrics.gap + metrics.dot

    QYSymbol {
        id: chevron
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron.right"
        size: root.metrics.chevronSize
        bold: true
        color: QYTheme.textPrimary
    }

    Item {
        id: dotGroup
        objectName: root.objectName + ".dot"
        x: chevron.width + root.metrics.gap
        anchors.verticalCenter: parent.verticalCenter
        width: root.metrics.dot
        height: root.metrics.dot

        Rectangle {
            objectName: root.objectName + ".ring"
            visible: root.ring === "on"
            anchors.centerIn: parent
            width: root.metrics.ringDiameter
            height: width
            radius: width / 2
            color: "transparent"
            border.width: root.metrics.ringLine
            border.color: Qt.alpha(QYTheme.accent, 0.4)
        }

        Loader {
            anchors.fill: parent
            active: root.ring === "pulse"
            sourceComponent: PulseRings {
                objectName: root.objectName + ".pulse"
                diameter: root.metrics.dot
                lineWidth: root.metrics.pulseLine
                scaleTo: root.metrics.pulseScale
                color: QYTheme.accent
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: QYTheme.accent
        }
    }
}
