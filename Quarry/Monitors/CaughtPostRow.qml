import QtQuick
import QtQuick.Controls
import Quarry

// One caught post: the avatar, the author line, the reply line, the text with its matched terms
// coloured, media tiles, Grok's reason, what is remembered of the author, the counts and
// actions, and the monitors that caught it. It changes nothing itself: every action goes to
// the caller, and the row shows a change when it is handed a new row.
Item {
    id: root
    // What CaughtPostRow::value makes of the feed item.
    required property var row
    required property var texts
    signal star()
    signal hide()
    signal reply()
    signal openOnX()

    implicitHeight: body.implicitHeight + 16

    Rectangle {
        objectName: root.objectName + ".unreadBar"
        visible: root.row.unreadBar
        width: 2
        height: parent.height
        color: QYTheme.accent
    }

    Row {
        id: body
        x: 10
        y: 8
        width: parent.width - 20
        spacing: 6

        Rectangle {
            width: 38
            height: 38
            radius: 19
            color: QYTheme.background
            border.width: 0.5
            border.color: QYTheme.border
            Text {
                objectName: root.objectName + ".initial"
                anchors.centerIn: parent
                text: root.row.initial
                textFormat: Text.PlainText
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(14, Font.DemiBold)
            }
        }

        Column {
            id: content
            width: parent.width - 44
            spacing: 6

            // Author line.
            Item {
                width: parent.width
                height: author.height
                Row {
                    id: author
                    width: Math.min(implicitWidth, parent.width - strength.width - 8)
                    clip: true
                    spacing: 4
                    Text {
                        id: nameText
                        objectName: root.objectName + ".name"
                        text: root.row.name
                        textFormat: Text.PlainText
                        color: root.row.seen ? QYTheme.textSecondary : QYTheme.textPrimary
                        font: QYTheme.systemFont(14, Font.DemiBold)
                    }
                    Text {
                        objectName: root.objectName + ".handle"
                        anchors.baseline: nameText.baseline
                        text: root.row.handle
                        textFormat: Text.PlainText
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(13, Font.Normal)
                    }
                    QYSymbol {
                        objectName: root.objectName + ".verified"
                        visible: root.row.verified
                        anchors.verticalCenter: nameText.verticalCenter
                        name: "checkmark.seal.fill"
                        size: 12
                        color: QYTheme.accent
                    }
                    Text {
                        objectName: root.objectName + ".followers"
                        visible: text !== ""
                        anchors.baseline: nameText.baseline
                        text: root.row.followers
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(11, Font.Normal)
                    }
                    Text {
                        objectName: root.objectName + ".time"
                        visible: text !== ""
                        anchors.baseline: nameText.baseline
                        text: root.row.time
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(11, Font.Normal)
                        HoverHandler { id: timeHover }
                        QYToolTip {
                            visible: timeHover.hovered && text !== ""
                            text: root.row.timeTooltip
                        }
                    }
                }
                Row {
                    id: strength
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Text {
                        objectName: root.objectName + ".strong"
                        visible: root.row.strong
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.texts.strongMatch
                        color: QYTheme.accent
                        font: QYTheme.systemFont(11, Font.DemiBold)
                    }
                    Rectangle {
                        objectName: root.objectName + ".unreadDot"
                        visible: !root.row.seen
                        anchors.verticalCenter: parent.verticalCenter
                        width: 7
                        height: 7
                        radius: 3.5
                        color: QYTheme.accent
                    }
                }
            }

            Row {
                visible: root.row.replyLine !== ""
                spacing: 4
                QYSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrowshape.turn.up.left.fill"
                    size: 9
                    color: QYTheme.textTertiary
                }
                Text {
                    objectName: root.objectName + ".replyLine"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.row.replyLine
                    textFormat: Text.PlainText
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(11, Font.Normal)
                }
            }

            TextEdit {
                id: postText
                objectName: root.objectName + ".text"
                width: parent.width
                text: root.row.text
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: QYTheme.textPrimary
                selectionColor: QYTheme.accentSoft
                font: QYTheme.systemFont(14, Font.Normal)
                TermHighlighter {
                    document: postText.textDocument
                    ranges: root.row.highlights
                    color: QYTheme.accent
                }
            }

            Column {
                visible: root.row.media.length > 0
                width: parent.width
                spacing: 4
                Repeater {
                    model: root.row.media
                    Rectangle {
                        id: tile
                        required property var modelData
                        required property int index
                        objectName: root.objectName + ".media." + tile.index
                        width: parent.width
                        height: 160
                        radius: 5
                        clip: true
                        color: QYTheme.background
                        Image {
                            id: picture
                            anchors.fill: parent
                            source: tile.modelData.source
                            asynchronous: true
                            fillMode: Image.PreserveAspectCrop
                            visible: picture.status === Image.Ready
                        }
                        QYSymbol {
                            objectName: root.objectName + ".media." + tile.index + ".placeholder"
                            anchors.centerIn: parent
                            visible: tile.modelData.placeholder && picture.status !== Image.Ready
                            name: tile.modelData.symbol
                            size: 20
                            color: QYTheme.textTertiary
                        }
                    }
                }
            }

            Column {
                visible: root.row.reason !== ""
                width: parent.width
                spacing: 4
                Text {
                    objectName: root.objectName + ".reason"
                    width: parent.width
                    text: root.row.reason
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(12, Font.Normal)
                }
                Text {
                    objectName: root.objectName + ".quote"
                    visible: root.row.quote !== ""
                    width: parent.width
                    text: root.row.quote
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(12, Font.Medium)
                }
            }

            Row {
                objectName: root.objectName + ".memory"
                visible: root.row.memory.length > 0
                spacing: 4
                Repeater {
                    model: root.row.memory
                    Text {
                        required property string modelData
                        text: modelData
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(11, Font.Normal)
                    }
                }
            }

            Item {
                width: parent.width
                height: 24
                Row {
                    objectName: root.objectName + ".metrics"
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    Repeater {
                        model: root.row.metrics
                        Row {
                            id: metric
                            required property var modelData
                            spacing: 4
                            QYSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: metric.modelData.symbol
                                size: 11
                                color: QYTheme.textTertiary
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: metric.modelData.text
                                color: QYTheme.textTertiary
                                font.family: QYTheme.monospacedFamily
                                font.pixelSize: 12
                            }
                        }
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 0
                    Text {
                        objectName: root.objectName + ".inLeadInbox"
                        visible: root.row.starred
                        anchors.verticalCenter: parent.verticalCenter
                        rightPadding: 12
                        text: root.texts.inLeadInbox
                        color: QYTheme.textSecondary
                        font: QYTheme.systemFont(11, Font.Medium)
                    }
                    PostActionButton {
                        objectName: root.objectName + ".open"
                        icon: "arrow.up.right"
                        help: root.texts.openOnX
                        onAction: root.openOnX()
                    }
                    PostActionButton {
                        objectName: root.objectName + ".reply"
                        icon: "arrowshape.turn.up.left"
                        help: root.texts.replyTooltip
                        onAction: root.reply()
                    }
                    PostActionButton {
                        objectName: root.objectName + ".star"
                        // For the UI dump, which reports `checked`.
                        readonly property bool checked: root.row.starred
                        icon: root.row.starIcon
                        help: root.row.starTooltip
                        tint: root.row.starred ? QYTheme.warn : QYTheme.textTertiary
                        onAction: root.star()
                    }
                    PostActionButton {
                        objectName: root.objectName + ".hide"
                        visible: root.row.showHide
                        icon: "eye.slash"
                        help: root.texts.hideTooltip
                        onAction: root.hide()
                    }
                }
            }

            Row {
                id: chips
                objectName: root.objectName + ".chips"
                visible: root.row.chips.length > 0
                spacing: 4
                // Each monitor's chip gets an even share of the line; a long name is cut at
                // its end and shown whole in its tooltip.
                readonly property real chipWidth: Math.max(40, (content.width - chipsLabel.width
                    - spacing * root.row.chips.length) / Math.max(1, root.row.chips.length))
                Text {
                    id: chipsLabel
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.row.chipsLabel
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(11, Font.Normal)
                }
                Repeater {
                    model: root.row.chips
                    Rectangle {
                        id: chip
                        required property string modelData
                        width: chipRow.width + 14
                        height: chipRow.implicitHeight + 6
                        radius: height / 2
                        color: QYTheme.background
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 4
                            QYSymbol {
                                id: chipSymbol
                                anchors.verticalCenter: parent.verticalCenter
                                name: "square.grid.2x2"
                                size: 9
                                color: QYTheme.textSecondary
                            }
                            Text {
                                id: chipText
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth,
                                                chips.chipWidth - 14 - 4 - chipSymbol.width)
                                text: chip.modelData
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: QYTheme.textSecondary
                                font: QYTheme.systemFont(11, Font.Normal)
                            }
                        }
                        HoverHandler {
                            id: chipHover
                        }
                        QYToolTip {
                            visible: chipHover.hovered && chipText.truncated
                            text: chip.modelData
                        }
                    }
                }
            }
        }
    }
}
