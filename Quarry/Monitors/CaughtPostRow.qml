pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Quarry

// One caught post: the avatar, the author line, the reply line, the text with its matched terms
// coloured, media tiles, Grok's reason, what is remembered of the author, the counts and
// actions, and the monitors that caught it. It changes nothing itself: every action goes to
// the caller, and the row shows a change when it is handed new values. Until its post has been
// read it is a plain placeholder of a row's height.
Item {
    id: root
    // The feed list's roles, as CaughtPostRow::value makes them.
    required property string postId
    required property bool loaded
    required property bool seen
    required property bool unreadBar
    required property string initial
    required property string name
    required property string handle
    required property bool verified
    required property string followers
    required property string time
    required property string timeTooltip
    required property bool strong
    required property string replyLine
    required property string text
    // [{start, length}]
    required property var highlights
    // [{id, source, placeholder, symbol}]
    required property var media
    required property string reason
    required property string quote
    // [text]
    required property var memory
    // [{symbol, text}]
    required property var metrics
    required property bool starred
    required property string starIcon
    required property string starTooltip
    required property bool showHide
    required property string chipsLabel
    // [name]
    required property var chips
    required property var texts
    // A row's height before its post is read.
    readonly property int placeholderHeight: QYTheme.extentXxs
    // The feed's current row holds the focus while the list has it: a screen reader reads it.
    Accessible.role: Accessible.ListItem
    // Without a display name the name is the handle: said once, as it shows once.
    readonly property bool handleShown: root.handle !== "" && root.handle !== root.name
    Accessible.name: root.loaded
        ? root.name + (root.handleShown ? " " + root.handle : "") + ": " + root.text : ""
    Accessible.selectable: true
    Accessible.selected: activeFocus
    // The feed's keyboard place: the list gives its current row the focus.
    QYFocusRing { anchors.margins: 1; z: 5 }
    signal star()
    signal hide()
    signal reply()
    signal openOnX()

    implicitHeight: (root.loaded ? body.implicitHeight + QYTheme.spacingXxl : root.placeholderHeight) + 1

    Rectangle {
        objectName: root.objectName + ".unreadBar"
        visible: root.unreadBar
        width: QYTheme.strokeWidth
        height: parent.height - 1
        color: QYTheme.accent
    }

    Row {
        id: body
        visible: root.loaded
        x: QYTheme.spacingL
        y: QYTheme.spacingM
        width: parent.width - QYTheme.spacingXxxl
        spacing: QYTheme.spacingS

        Rectangle {
            width: QYTheme.blockXxsPlus
            height: QYTheme.blockXxsPlus
            radius: height / 2
            color: QYTheme.background
            border.width: 0.5
            border.color: QYTheme.border
            Text {
                objectName: root.objectName + ".initial"
                anchors.centerIn: parent
                text: root.initial
                textFormat: Text.PlainText
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
            }
        }

        Column {
            id: content
            width: parent.width - QYTheme.blockS
            spacing: QYTheme.spacingS

            // Author line.
            Item {
                width: parent.width
                height: author.height
                Row {
                    id: author
                    width: Math.min(implicitWidth, parent.width - strength.width - QYTheme.spacingM)
                    clip: true
                    spacing: QYTheme.spacingXs
                    Text {
                        id: nameText
                        objectName: root.objectName + ".name"
                        text: root.name
                        textFormat: Text.PlainText
                        color: root.seen ? QYTheme.textSecondary : QYTheme.textPrimary
                        font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.DemiBold)
                    }
                    Text {
                        objectName: root.objectName + ".handle"
                        visible: root.handleShown
                        anchors.baseline: nameText.baseline
                        text: root.handle
                        textFormat: Text.PlainText
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                    }
                    QYSymbol {
                        objectName: root.objectName + ".verified"
                        visible: root.verified
                        anchors.verticalCenter: nameText.verticalCenter
                        name: "checkmark.seal.fill"
                        size: QYTheme.fontSizeCaption
                        color: QYTheme.accent
                    }
                    Text {
                        objectName: root.objectName + ".followers"
                        visible: text !== ""
                        anchors.baseline: nameText.baseline
                        text: root.followers
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                    }
                    Text {
                        objectName: root.objectName + ".time"
                        visible: text !== ""
                        anchors.baseline: nameText.baseline
                        text: root.time
                        color: QYTheme.textTertiary
                        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                        HoverHandler { id: timeHover }
                        QYToolTip {
                            visible: timeHover.hovered && text !== ""
                            text: root.timeTooltip
                        }
                    }
                }
                Row {
                    id: strength
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: QYTheme.spacingXs
                    Text {
                        objectName: root.objectName + ".strong"
                        visible: root.strong
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.texts.strongMatch
                        color: QYTheme.accent
                        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.DemiBold)
                    }
                    Rectangle {
                        objectName: root.objectName + ".unreadDot"
                        visible: !root.seen
                        anchors.verticalCenter: parent.verticalCenter
                        width: QYTheme.sizeXxs - 1
                        height: QYTheme.sizeXxs - 1
                        radius: height / 2
                        color: QYTheme.accent
                    }
                }
            }

            Row {
                visible: root.replyLine !== ""
                spacing: QYTheme.spacingXs
                QYSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrowshape.turn.up.left.fill"
                    size: QYTheme.fontSizeNano
                    color: QYTheme.textTertiary
                }
                Text {
                    objectName: root.objectName + ".replyLine"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.replyLine
                    textFormat: Text.PlainText
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                }
            }

            TextEdit {
                id: postText
                objectName: root.objectName + ".text"
                width: parent.width
                text: root.text
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: QYTheme.textPrimary
                selectionColor: QYTheme.accentSoft
                font: QYTheme.systemFont(QYTheme.fontSizeMedium, Font.Normal)
                TermHighlighter {
                    document: postText.textDocument
                    ranges: root.highlights
                    color: QYTheme.accent
                }
            }

            Column {
                visible: root.media.length > 0
                width: parent.width
                spacing: QYTheme.spacingXs
                Repeater {
                    model: root.media
                    Rectangle {
                        id: tile
                        required property var modelData
                        required property int index
                        objectName: root.objectName + ".media." + tile.index
                        width: parent.width
                        height: QYTheme.extentM
                        radius: QYTheme.radiusM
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
                            size: QYTheme.fontSizeDisplay
                            color: QYTheme.textTertiary
                        }
                    }
                }
            }

            Column {
                visible: root.reason !== ""
                width: parent.width
                spacing: QYTheme.spacingXs
                Text {
                    objectName: root.objectName + ".reason"
                    width: parent.width
                    text: root.reason
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: QYTheme.textSecondary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
                }
                Text {
                    objectName: root.objectName + ".quote"
                    visible: root.quote !== ""
                    width: parent.width
                    text: root.quote
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Medium)
                }
            }

            Row {
                objectName: root.objectName + ".memory"
                visible: root.memory.length > 0
                spacing: QYTheme.spacingXs
                Repeater {
                    model: root.memory
                    Row {
                        id: fact
                        required property string modelData
                        required property int index
                        spacing: QYTheme.spacingXs
                        // A middle dot between two facts, so that they never read as one
                        // phrase, on screen or aloud.
                        Text {
                            visible: fact.index > 0
                            text: "\u00b7"
                            color: QYTheme.textTertiary
                            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                        }
                        Text {
                            text: fact.modelData
                            color: QYTheme.textTertiary
                            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                        }
                    }
                }
            }

            Item {
                width: parent.width
                height: QYTheme.sizeL
                Row {
                    objectName: root.objectName + ".metrics"
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: QYTheme.spacingXl
                    Repeater {
                        model: root.metrics
                        Row {
                            id: metric
                            required property var modelData
                            spacing: QYTheme.spacingXs
                            QYSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: metric.modelData.symbol
                                size: QYTheme.fontSizeMini
                                color: QYTheme.textTertiary
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: metric.modelData.text
                                color: QYTheme.textTertiary
                                font.family: QYTheme.monospacedFamily
                                font.pixelSize: QYTheme.fontSizeCaption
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
                        visible: root.starred
                        anchors.verticalCenter: parent.verticalCenter
                        rightPadding: QYTheme.spacingXl
                        text: root.texts.inLeadInbox
                        color: QYTheme.textSecondary
                        font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Medium)
                    }
                    PostActionButton {
                        objectName: root.objectName + ".open"
                        glyph: "arrow.up.right"
                        help: root.texts.openOnX
                        onClicked: root.openOnX()
                    }
                    PostActionButton {
                        objectName: root.objectName + ".reply"
                        glyph: "arrowshape.turn.up.left"
                        help: root.texts.replyTooltip
                        accessibleName: root.texts.replyName
                        onClicked: root.reply()
                    }
                    PostActionButton {
                        objectName: root.objectName + ".star"
                        // The dump and screen readers see the star; a press asks for it.
                        checkable: true
                        checked: root.starred
                        onToggled: checked = Qt.binding(() => root.starred)
                        glyph: root.starIcon
                        help: root.starTooltip
                        accessibleName: root.texts.starName
                        tint: root.starred ? QYTheme.warn : QYTheme.textTertiary
                        onClicked: root.star()
                    }
                    PostActionButton {
                        objectName: root.objectName + ".hide"
                        visible: root.showHide
                        glyph: "eye.slash"
                        help: root.texts.hideTooltip
                        accessibleName: root.texts.hideName
                        onClicked: root.hide()
                    }
                }
            }

            Row {
                id: chips
                objectName: root.objectName + ".chips"
                visible: root.chips.length > 0
                spacing: QYTheme.spacingXs
                // Each monitor's chip gets an even share of the line; a long name is cut at
                // its end and shown whole in its tooltip.
                readonly property real chipWidth: Math.max(QYTheme.blockXs, (content.width - chipsLabel.width
                    - spacing * root.chips.length) / Math.max(1, root.chips.length))
                Text {
                    id: chipsLabel
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.chipsLabel
                    color: QYTheme.textTertiary
                    font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
                }
                Repeater {
                    model: root.chips
                    Rectangle {
                        id: chip
                        required property string modelData
                        width: chipRow.width + QYTheme.sizeXsPlus
                        height: chipRow.implicitHeight + QYTheme.spacingS
                        radius: height / 2
                        color: QYTheme.background
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: QYTheme.spacingXs
                            QYSymbol {
                                id: chipSymbol
                                anchors.verticalCenter: parent.verticalCenter
                                name: "square.grid.2x2"
                                size: QYTheme.fontSizeNano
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
                                font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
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

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: QYTheme.border
    }
}
