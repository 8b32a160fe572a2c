import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Quarry

// The monitor launcher: the description bar, then the introduction with examples, or the
// breadth choice with the error line and either the three action rows or the tuning form.
Item {
    id: root
    objectName: "launcher"
    required property var model
    signal close()
    signal openAgents()
    readonly property var t: model.texts
    readonly property bool prompting: !!model.prompt && model.prompt.shown

    width: QYTheme.launcherWidth
    height: panel.height

    Component.onCompleted: if (root.model.focusOnOpen) description.forceActiveFocus()

    // Return starts watching; Command-Return builds and tunes while the rows are shown.
    function descriptionReturn(event) {
        if (event.modifiers & Qt.ControlModifier) {
            if (root.model.showActionRows) root.model.buildAndTune();
        } else {
            root.model.submit();
        }
        event.accepted = true;
    }

    Connections {
        target: root.model
        function onCloseRequested() { root.close() }
        function onAgentsRequested() { root.openAgents() }
        function onDescriptionFocusRequested() { description.forceActiveFocus() }
        function onBreadthLabelChanged() { breadth.selection = root.model.breadthLabel }
    }

    // Command-Return on this platform's keyboards.
    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: root.model.showActionRows && root.model.canSubmit && !root.prompting
        onActivated: root.model.buildAndTune()
    }

    DropShadow {
        anchors.fill: panel
        source: panel
        color: Qt.alpha(QYTheme.black, 0.6)
        radius: 40
        samples: 81
        verticalOffset: QYTheme.sizeSPlus
        horizontalOffset: 0
    }

    Rectangle {
        id: panel
        width: parent.width
        height: content.implicitHeight + QYTheme.sizeL
        radius: QYTheme.radiusXxl
        color: QYTheme.surfaceRaised
        border.width: 1
        border.color: QYTheme.border

        Column {
            id: content
            x: QYTheme.spacingXl
            y: QYTheme.spacingXl
            width: parent.width - QYTheme.sizeL
            spacing: QYTheme.spacingM

            // The description bar.
            Rectangle {
                width: parent.width
                height: QYTheme.blockLPlus
                radius: QYTheme.radiusM
                color: QYTheme.surfaceHover
                border.width: 1
                border.color: QYTheme.border

                QYSymbol {
                    id: radio
                    x: QYTheme.spacingL
                    anchors.verticalCenter: parent.verticalCenter
                    name: "dot.radiowaves.left.and.right"
                    size: QYTheme.fontSizeTitle
                    color: QYTheme.accent
                }
                TextField {
                    Accessible.name: placeholderText
                    id: description
                    objectName: "launcher.description"
                    anchors.left: radio.right
                    anchors.leftMargin: QYTheme.spacingM
                    anchors.right: closeButton.left
                    anchors.rightMargin: QYTheme.spacingM
                    anchors.verticalCenter: parent.verticalCenter
                    background: null
                    leftPadding: 0
                    rightPadding: 0
                    placeholderText: root.t.placeholder
                    placeholderTextColor: QYTheme.textTertiary
                    text: root.model.query
                    color: QYTheme.textPrimary
                    font: QYTheme.systemFont(QYTheme.fontSizeDisplay, Font.Medium)
                    onTextEdited: root.model.query = text
                    Keys.onReturnPressed: event => root.descriptionReturn(event)
                    Keys.onEnterPressed: event => root.descriptionReturn(event)
                }
                Rectangle {
                    id: closeButton
                    objectName: "launcher.close"
                    anchors.right: parent.right
                    anchors.rightMargin: QYTheme.spacingL
                    anchors.verticalCenter: parent.verticalCenter
                    width: QYTheme.sizeLPlus
                    height: QYTheme.sizeLPlus
                    radius: QYTheme.radiusS
                    color: QYTheme.surface
                    Accessible.name: root.t.closeLabel
                    QYSymbol {
                        anchors.centerIn: parent
                        name: "xmark"
                        size: QYTheme.fontSizeCaption
                        bold: true
                        color: QYTheme.textTertiary
                    }
                    QYPressArea {
                        name: root.t.closeLabel
                        anchors.fill: parent
                        onClicked: root.close()
                    }
                }
            }

            // The introduction.
            Column {
                objectName: "launcher.introduction"
                visible: root.model.showIntroduction
                width: parent.width
                spacing: QYTheme.spacingM
                topPadding: QYTheme.spacingXs
                bottomPadding: QYTheme.spacingXs

                Text {
                    width: parent.width
                    text: root.t.introduction
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: QYTheme.textSecondary
                    font: QYTheme.smallFont
                }
                Row {
                    spacing: QYTheme.spacingXs
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.t.tryLabel
                        color: QYTheme.textTertiary
                        font.family: QYTheme.monospacedFamily
                        font.pixelSize: QYTheme.fontSizeMini
                        font.weight: Font.DemiBold
                    }
                    Repeater {
                        model: root.model.examples
                        delegate: Rectangle {
                            id: chip
                            required property string modelData
                            required property int index
                            objectName: "launcher.example." + index
                            width: chipRow.implicitWidth + QYTheme.spacingXl
                            height: QYTheme.sizeXl
                            radius: height / 2
                            color: QYTheme.surface
                            border.width: 1
                            border.color: QYTheme.border
                            Row {
                                id: chipRow
                                anchors.centerIn: parent
                                spacing: QYTheme.spacingXs
                                QYSymbol {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "plus"
                                    size: QYTheme.fontSizeMicro
                                    bold: true
                                    color: QYTheme.accent
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: chip.modelData
                                    textFormat: Text.PlainText
                                    color: QYTheme.textSecondary
                                    font: QYTheme.captionFont
                                }
                            }
                            QYPressArea {
                                name: chip.modelData
                                anchors.fill: parent
                                onClicked: root.model.pickExample(chip.modelData)
                            }
                        }
                    }
                    Rectangle {
                        objectName: "launcher.shuffle"
                        width: QYTheme.sizeXl
                        height: QYTheme.sizeXl
                        radius: height / 2
                        color: QYTheme.surface
                        border.width: 1
                        border.color: QYTheme.border
                        Accessible.name: root.t.shuffleLabel
                        QYToolTip {
                            visible: shuffleMouse.hovered
                            text: root.t.shuffleTooltip
                            delay: QYTheme.toolTipDelay
                        }
                        QYSymbol {
                            anchors.centerIn: parent
                            name: "arrow.triangle.2.circlepath"
                            size: QYTheme.fontSizeMini
                            bold: true
                            color: QYTheme.textTertiary
                        }
                        QYPressArea {
                            name: root.t.shuffleLabel
                            id: shuffleMouse
                            anchors.fill: parent
                            onClicked: root.model.shuffleExamples()
                        }
                    }
                }
            }

            // The breadth section.
            Column {
                visible: !root.model.showIntroduction
                width: parent.width
                spacing: QYTheme.spacingXs
                Row {
                    spacing: QYTheme.spacingS
                    QYSegmented {
                        id: breadth
                        objectName: "launcher.breadth"
                        options: root.t.breadthOptions
                        selection: root.model.breadthLabel
                        onSelectionChanged: if (selection !== root.model.breadthLabel)
                                                root.model.breadthLabel = selection
                    }
                    Row {
                        objectName: "launcher.rewriting"
                        visible: root.model.regenerating
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: QYTheme.spacingXs
                        QYSpinner {
                            anchors.verticalCenter: parent.verticalCenter
                            size: QYTheme.fontSizeCaption
                            color: QYTheme.accent
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.t.rewriting
                            color: QYTheme.textTertiary
                            font: QYTheme.captionFont
                        }
                    }
                }
                Text {
                    objectName: "launcher.breadthDescription"
                    width: parent.width
                    text: root.model.breadthDescription
                    color: QYTheme.textTertiary
                    font: QYTheme.captionFont
                }
            }

            // The error line.
            Row {
                objectName: "launcher.error"
                visible: !root.model.showIntroduction && root.model.error !== ""
                width: parent.width
                spacing: QYTheme.spacingS
                QYSymbol {
                    id: warnSign
                    y: QYTheme.spacingXxs
                    name: "exclamationmark.triangle"
                    size: QYTheme.fontSizeMini
                    color: QYTheme.warn
                }
                Text {
                    width: parent.width - warnSign.width - QYTheme.spacingS
                    text: root.model.error
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: QYTheme.warn
                    font: QYTheme.captionFont
                }
            }

            // The three action rows.
            Column {
                visible: root.model.showActionRows
                width: parent.width
                spacing: QYTheme.spacingS
                LauncherActionRow {
                    objectName: "launcher.start"
                    width: parent.width
                    icon: "plus.circle.fill"
                    title: root.model.startTitle
                    subtitle: root.t.startSubtitle
                    shortcut: root.t.startShortcut
                    primary: true
                    busy: root.model.phase === MonitorLauncherModel.Creating
                    disabled: !root.model.canSubmit
                    onAction: root.model.submit()
                }
                LauncherActionRow {
                    objectName: "launcher.build"
                    width: parent.width
                    icon: "slider.horizontal.3"
                    title: root.model.buildTitle
                    subtitle: root.t.buildSubtitle
                    shortcut: root.t.buildShortcut
                    busy: root.model.phase === MonitorLauncherModel.Drafting
                    disabled: !root.model.canSubmit
                    onAction: root.model.buildAndTune()
                }
                LauncherActionRow {
                    objectName: "launcher.agents"
                    width: parent.width
                    title: root.t.agentsTitle
                    subtitle: root.t.agentsSubtitle
                    brandRing: true
                    onAction: root.model.handOffToAgents()
                }
            }

            // The tuning form.
            Rectangle {
                objectName: "launcher.form"
                visible: root.model.showForm
                width: parent.width
                height: form.implicitHeight + QYTheme.spacingXxxl
                radius: QYTheme.radiusL
                color: QYTheme.surface
                border.width: 1
                border.color: QYTheme.border

                Column {
                    id: form
                    x: QYTheme.spacingL
                    y: QYTheme.spacingL
                    width: parent.width - QYTheme.spacingXxxl
                    spacing: QYTheme.spacingM

                    Row {
                        width: parent.width
                        spacing: QYTheme.spacingM
                        LauncherField {
                            objectName: "launcher.form.name"
                            width: parent.width - QYTheme.fieldWidthS - QYTheme.spacingM
                            title: root.t.nameTitle
                            text: root.model.name
                            onEdited: text => root.model.name = text
                        }
                        LauncherField {
                            objectName: "launcher.form.language"
                            width: QYTheme.fieldWidthS
                            title: root.t.languageTitle
                            text: root.model.language
                            onEdited: text => root.model.language = text
                        }
                    }
                    LauncherField {
                        objectName: "launcher.form.find"
                        width: parent.width
                        title: root.t.findTitle
                        text: root.model.find
                        onEdited: text => root.model.find = text
                    }
                    Row {
                        width: parent.width
                        spacing: QYTheme.spacingM
                        LauncherField {
                            objectName: "launcher.form.minReplies"
                            width: QYTheme.fieldWidthM
                            title: root.t.minRepliesTitle
                            text: root.model.minReplies
                            onEdited: text => root.model.minReplies = text
                        }
                        LauncherField {
                            objectName: "launcher.form.minViews"
                            width: QYTheme.fieldWidthM
                            title: root.t.minViewsTitle
                            text: root.model.minViews
                            onEdited: text => root.model.minViews = text
                        }
                        LauncherField {
                            objectName: "launcher.form.exclude"
                            width: parent.width - 2 * QYTheme.fieldWidthM - 2 * QYTheme.spacingM
                            title: root.t.excludeTitle
                            text: root.model.excludeWords
                            onEdited: text => root.model.excludeWords = text
                        }
                    }
                    Column {
                        width: parent.width
                        spacing: QYTheme.spacingXs
                        Row {
                            spacing: QYTheme.spacingXs
                            Eyebrow {
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.t.advancedTitle
                                color: QYTheme.textTertiary
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.t.advancedNote
                                maximumLineCount: 1
                                color: QYTheme.textTertiary
                                font: QYTheme.captionFont
                            }
                        }
                        Rectangle {
                            width: parent.width
                            height: QYTheme.launcherHintHeight
                            radius: QYTheme.radiusM
                            color: QYTheme.surface
                            border.width: 1
                            border.color: QYTheme.border
                            ScrollView {
                                anchors.fill: parent
                                anchors.margins: 1
                                opacity: root.model.regenerating ? 0.5 : 1
                                TextArea {
                                    id: operators
                                    objectName: "launcher.form.operators"
                                    Accessible.name: root.t.advancedTitle
                                    // Tab leaves the field; Ctrl+Tab types a tab.
                                    Keys.onTabPressed: event => {
                                        if (event.modifiers & Qt.ControlModifier)
                                            operators.insert(operators.cursorPosition, "\t");
                                        else
                                            operators.nextItemInFocusChain(true)
                                                     .forceActiveFocus(Qt.TabFocusReason);
                                        event.accepted = true;
                                    }
                                    Keys.onBacktabPressed: event => {
                                        operators.nextItemInFocusChain(false)
                                                 .forceActiveFocus(Qt.BacktabFocusReason);
                                        event.accepted = true;
                                    }
                                    padding: QYTheme.spacingS
                                    background: null
                                    wrapMode: TextEdit.Wrap
                                    text: root.model.operators
                                    color: QYTheme.textPrimary
                                    font.family: QYTheme.monospacedFamily
                                    font.pixelSize: QYTheme.fontSizeCaption
                                    font.weight: Font.Medium
                                    onTextChanged: if (text !== root.model.operators)
                                                       root.model.operators = text
                                }
                            }
                            QYSpinner {
                                anchors.centerIn: parent
                                visible: root.model.regenerating
                                size: QYTheme.fontSizeHeading
                                color: QYTheme.accent
                            }
                        }
                    }
                    Column {
                        objectName: "launcher.warnings"
                        visible: root.model.warnings.length > 0
                        width: parent.width
                        spacing: QYTheme.spacingXs
                        Repeater {
                            model: root.model.warnings
                            delegate: Text {
                                required property string modelData
                                width: form.width
                                text: modelData
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: QYTheme.textTertiary
                                font: QYTheme.captionFont
                            }
                        }
                    }
                    Item {
                        width: parent.width
                        height: create.implicitHeight
                        Text {
                            objectName: "launcher.back"
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.t.back
                            color: QYTheme.textSecondary
                            font: QYTheme.smallFont
                            QYPressArea {
                                name: root.t.back
                                anchors.fill: parent
                                onClicked: root.model.goBack()
                            }
                        }
                        QYButton {
                            id: create
                            objectName: "launcher.create"
                            anchors.right: parent.right
                            title: root.model.createTitle
                            glyph: "arrow.clockwise"
                            kind: QYButtonKind.Primary
                            disabled: root.model.createDisabled
                            onClicked: root.model.createFromForm()
                        }
                    }
                }
            }
        }
    }

    ConfirmDialog {
        prompt: root.model.prompt
    }
}
