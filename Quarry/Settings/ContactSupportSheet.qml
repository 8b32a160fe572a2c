import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The contact-support sheet: a message and an optional reply address, sent in place and
// answered with a thank-you line or an error line; without a support service, the message is
// kept in a report here, which the sheet then offers to copy or show. It stays until closed.
Rectangle {
    id: root
    objectName: "contactSheet"
    required property var model
    readonly property var t: model.texts
    signal dismiss()
    width: QYTheme.sheetWidthS
    height: column.implicitHeight + QYTheme.spacingXxxl
    radius: QYTheme.radiusXl
    color: QYTheme.surfaceRaised
    border.width: 1
    border.color: QYTheme.border

    // Opened, the sheet is for writing: the keyboard starts in the message, once the layer it
    // lies in has taken the focus.
    Component.onCompleted: {
        if (root.model.reset) root.model.reset();
        Qt.callLater(() => message.forceActiveFocus(Qt.PopupFocusReason));
    }

    Column {
        id: column
        x: QYTheme.spacingL
        y: QYTheme.spacingL
        width: parent.width - QYTheme.spacingXxxl
        spacing: QYTheme.spacingM
        Item {
            width: parent.width
            height: QYTheme.sizeLPlus
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.t.title
                color: QYTheme.textPrimary
                font: QYTheme.systemFont(QYTheme.fontSizeHeading, Font.DemiBold)
            }
            CloseButton {
                objectName: "contactSheet.close"
                anchors.right: parent.right
                onClicked: root.dismiss()
            }
        }
        Row {
            visible: root.model.sent
            width: parent.width
            topPadding: QYTheme.spacingM
            bottomPadding: QYTheme.spacingM
            spacing: QYTheme.spacingM
            QYSymbol {
                name: "checkmark.circle.fill"
                size: QYTheme.fontSizeSmall
                color: QYTheme.accent
            }
            Text {
                objectName: "contactSheet.thanks"
                width: parent.width - QYTheme.fontSizeSmall - QYTheme.spacingM
                text: root.model.outcome
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: QYTheme.textSecondary
                font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
            }
        }
        Row {
            visible: root.model.canCopyReport
            spacing: QYTheme.spacingM
            QYButton {
                objectName: "contactSheet.copyReport"
                glyph: "doc.on.doc"
                title: root.model.copyTitle
                onClicked: root.model.copyReport()
            }
            QYButton {
                objectName: "contactSheet.showFile"
                visible: root.model.reportSaved
                glyph: "folder"
                title: root.t.showFile
                onClicked: root.model.showReportFile()
            }
        }
        Text {
            visible: !root.model.sent
            width: parent.width
            text: root.model.intro
            wrapMode: Text.Wrap
            color: QYTheme.textTertiary
            font: QYTheme.systemFont(QYTheme.fontSizeCaption, Font.Normal)
        }
        Rectangle {
            visible: !root.model.sent
            width: parent.width
            height: QYTheme.extentXxs
            radius: QYTheme.radiusM
            color: QYTheme.surfaceHover
            border.width: 1
            border.color: QYTheme.border
            TextArea {
                id: message
                objectName: "contactSheet.message"
                // Tab leaves the field, as in a one-line field; Ctrl+Tab types a tab.
                activeFocusOnTab: true
                Accessible.name: qsTr("Message")
                Keys.onTabPressed: event => {
                    if (event.modifiers & Qt.ControlModifier) insert(cursorPosition, "\t");
                    else nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason);
                    event.accepted = true;
                }
                Keys.onBacktabPressed: event => {
                    nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
                    event.accepted = true;
                }
                anchors.fill: parent
                padding: QYTheme.spacingXs
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: root.model.message
                color: QYTheme.textPrimary
                font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
                background: null
                onTextChanged: if (text !== root.model.message) root.model.message = text
            }
            Text {
                visible: root.model.showPlaceholder
                x: QYTheme.spacingM
                y: QYTheme.spacingM
                text: root.t.messagePlaceholder
                color: QYTheme.textTertiary
                font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
            }
        }
        TextField {
            Accessible.name: placeholderText
            objectName: "contactSheet.email"
            visible: !root.model.sent && !root.model.keepsLocally
            width: parent.width
            padding: QYTheme.spacingS
            placeholderText: root.t.emailPlaceholder
            text: root.model.email
            color: QYTheme.textPrimary
            placeholderTextColor: QYTheme.textTertiary
            font: QYTheme.systemFont(QYTheme.fontSizeSmall, Font.Normal)
            onTextEdited: root.model.email = text
            background: Rectangle {
                radius: QYTheme.radiusM
                color: QYTheme.surfaceHover
                border.width: 1
                border.color: QYTheme.border
            }
        }
        Text {
            objectName: "contactSheet.failed"
            visible: !root.model.sent && root.model.failed
            width: parent.width
            text: root.model.outcome
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: QYTheme.warn
            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Normal)
        }
        Item {
            visible: !root.model.sent
            width: parent.width
            height: send.height
            QYButton {
                id: send
                objectName: "contactSheet.send"
                anchors.right: parent.right
                kind: QYButtonKind.Primary
                glyph: root.model.keepsLocally ? "archivebox" : "paperplane.fill"
                title: root.model.sendTitle
                enabled: root.model.canSend
                opacity: root.model.canSend ? 1 : 0.5
                onClicked: root.model.send()
            }
        }
    }
}
