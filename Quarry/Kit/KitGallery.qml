import QtQuick
import QtQuick.Layouts
import Quarry

// A development page: every piece of the kit in each of its states, on one screen, for a person
// to look at and for the view tests to drive.
Rectangle {
    id: gallery
    objectName: "kitGallery"
    implicitWidth: QYTheme.galleryWidth
    implicitHeight: QYTheme.galleryHeight
    color: QYTheme.background

    component Section: Rectangle {
        id: section
        property string title
        default property alias content: body.data
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + QYTheme.blockS
        radius: QYTheme.radiusL
        color: QYTheme.surface
        border.width: 1
        border.color: QYTheme.border

        Eyebrow {
            x: QYTheme.spacingXxl
            y: QYTheme.sizeXsPlus
            text: section.title
        }
        ColumnLayout {
            id: body
            x: QYTheme.spacingXxl
            y: QYTheme.blockXxs
            width: parent.width - QYTheme.sizeXxl
            spacing: QYTheme.spacingL
        }
    }

    component Caption: Text {
        textFormat: Text.PlainText
        color: QYTheme.textFaint
        font: QYTheme.captionFont
    }

    component Chip: Rectangle {
        property string label
        implicitWidth: chipText.implicitWidth + QYTheme.spacingXxxl
        implicitHeight: QYTheme.sizeLPlus
        radius: height / 2
        color: QYTheme.surfaceHover
        border.width: 1
        border.color: QYTheme.border

        Text {
            id: chipText
            anchors.centerIn: parent
            text: parent.label
            textFormat: Text.PlainText
            color: QYTheme.textSecondary
            font: QYTheme.systemFont(QYTheme.fontSizeMini, Font.Medium)
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: QYTheme.spacingXxxl
        spacing: QYTheme.spacingXxxl

        // Buttons, the brand mark, toggles, disclosures and eyebrows.
        ColumnLayout {
            Layout.preferredWidth: 1
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: QYTheme.spacingXxl

            Section {
                title: "Buttons"

                Row {
                    spacing: QYTheme.spacingM
                    QYButton { objectName: "gallery.button.primary"; title: "Accept"; glyph: "checkmark"; kind: QYButtonKind.Primary }
                    QYButton { objectName: "gallery.button.secondary"; title: "Retry"; glyph: "arrow.clockwise"; kind: QYButtonKind.Secondary }
                    QYButton { objectName: "gallery.button.ghost"; title: "Decline & Quit"; kind: QYButtonKind.Ghost }
                    QYButton { objectName: "gallery.button.warn"; title: "Reconnect"; glyph: "exclamationmark.triangle"; kind: QYButtonKind.Warn }
                }
                Row {
                    spacing: QYTheme.spacingM
                    QYButton { objectName: "gallery.button.primary.disabled"; title: "Accept"; glyph: "checkmark"; kind: QYButtonKind.Primary; disabled: true }
                    QYButton { objectName: "gallery.button.secondary.disabled"; title: "Retry"; kind: QYButtonKind.Secondary; disabled: true }
                    QYButton { objectName: "gallery.button.ghost.disabled"; title: "Skip"; kind: QYButtonKind.Ghost; disabled: true }
                    QYButton { objectName: "gallery.button.warn.disabled"; title: "Reconnect"; kind: QYButtonKind.Warn; disabled: true }
                }
                QYPrimaryButton {
                    objectName: "gallery.primaryButton"
                    Layout.fillWidth: true
                    Layout.preferredHeight: QYTheme.blockXxs
                    title: "Start watching"
                    glyph: "arrow.right"
                }
                QYPrimaryButton {
                    objectName: "gallery.primaryButton.disabled"
                    Layout.fillWidth: true
                    Layout.preferredHeight: QYTheme.sizeXlPlus
                    title: "Start watching"
                    disabled: true
                }
            }

            Section {
                title: "Brand mark"

                Row {
                    spacing: QYTheme.spacingXxxl
                    QYBrandMark { objectName: "gallery.brandMark.none"; ring: "none"; height: QYTheme.sizeMPlus }
                    QYBrandMark { objectName: "gallery.brandMark.on"; ring: "on"; height: QYTheme.sizeMPlus }
                    QYBrandMark { objectName: "gallery.brandMark.pulse"; ring: "pulse"; height: QYTheme.sizeMPlus }
                    QYBrandMark { objectName: "gallery.brandMark.large"; ring: "on"; height: QYTheme.blockS }
                    QYBrandMark { objectName: "gallery.brandMark.small"; ring: "on"; height: QYTheme.sizeXxsPlus }
                }
            }

            Section {
                title: "Toggle, disclosure and eyebrow"

                Row {
                    spacing: QYTheme.spacingXxl
                    QYToggle { objectName: "gallery.toggle.off"; isOn: false }
                    QYToggle { objectName: "gallery.toggle.on"; isOn: true }
                    QYToggle { objectName: "gallery.toggle.labelled"; isOn: true; label: "Run 24/7" }
                }
                QYToggle {
                    objectName: "gallery.toggle.long"
                    Layout.preferredWidth: QYTheme.galleryColumnWidthL
                    label: "I have read and agree to the Terms of Service, End-User License Agreement, and Privacy Policy."
                }
                QYDisclosure {
                    objectName: "gallery.disclosure.closed"
                    Layout.fillWidth: true
                    title: "Refine filters"
                    content: Caption { text: "Language, post type and minimums." }
                }
                QYDisclosure {
                    objectName: "gallery.disclosure.open"
                    Layout.fillWidth: true
                    title: "Advanced search"
                    isOpen: true
                    content: Caption { text: "The X operators this monitor runs." }
                }
                Row {
                    spacing: QYTheme.spacingXxl
                    Eyebrow { objectName: "gallery.eyebrow"; text: "Describe who to find" }
                    Eyebrow { objectName: "gallery.eyebrow.accent"; text: "Breadth"; color: QYTheme.accent }
                }
            }
        }

        // Dropdowns, live indicators and segmented controls.
        ColumnLayout {
            Layout.preferredWidth: 1
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: QYTheme.spacingXxl

            Section {
                title: "Dropdown"

                QYDropdown {
                    objectName: "gallery.dropdown"
                    Layout.fillWidth: true
                    options: ["hourly", "every3Hours", "daily", "manual"]
                    selection: "daily"
                    label: function (value) {
                        return ({ hourly: "Every hour", every3Hours: "Every 3 hours", daily: "Daily", manual: "Manual" })[value] ?? String(value)
                    }
                    caption: function (value) {
                        return value === "manual" ? "Runs only when you press Run" : undefined
                    }
                }
                QYDropdown {
                    objectName: "gallery.dropdown.open"
                    Layout.fillWidth: true
                    options: ["Newest", "Most relevant", "Most liked"]
                    selection: "Most relevant"
                    minWidth: QYTheme.galleryColumnWidthL
                    open: true
                }
                // Room for the open list.
                Item { implicitHeight: QYTheme.galleryBlockHeight }
            }

            Section {
                title: "Live indicators"

                Row {
                    spacing: QYTheme.spacingXxl
                    LiveDot { objectName: "gallery.liveDot.live"; tone: QYTone.Live; diameter: QYTheme.sizeXxs; anchors.verticalCenter: parent.verticalCenter }
                    LiveDot { objectName: "gallery.liveDot.idle"; tone: QYTone.Idle; diameter: QYTheme.sizeXxs; anchors.verticalCenter: parent.verticalCenter }
                    LiveDot { objectName: "gallery.liveDot.accent"; tone: QYTone.Accent; diameter: QYTheme.sizeXxs; anchors.verticalCenter: parent.verticalCenter }
                    LiveDot { objectName: "gallery.liveDot.warn"; tone: QYTone.Warn; diameter: QYTheme.sizeXxs; anchors.verticalCenter: parent.verticalCenter }
                    LiveDot { objectName: "gallery.liveDot.large"; tone: QYTone.Live; diameter: QYTheme.sizeXsPlus; anchors.verticalCenter: parent.verticalCenter }
                    QYSpinner { objectName: "gallery.spinner"; size: QYTheme.fontSizeMedium; color: QYTheme.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                    QYSpinner { objectName: "gallery.spinner.accent"; size: QYTheme.fontSizeDisplay; color: QYTheme.accent; anchors.verticalCenter: parent.verticalCenter }
                }
                LiveThoughts {
                    objectName: "gallery.liveThoughts.placeholder"
                    Layout.fillWidth: true
                    placeholder: "Connecting to Grok…"
                    maxHeight: QYTheme.extentM
                }
                LiveThoughts {
                    objectName: "gallery.liveThoughts"
                    Layout.fillWidth: true
                    maxHeight: QYTheme.blockXxxl
                    text: "Reading the description…\n→ search founders hiring designers\n→ 14 posts in the last day\nJudging relevance…\n→ 5 look like leads"
                }
            }

            Section {
                title: "Segmented control"

                QYSegmented {
                    objectName: "gallery.segmented"
                    options: ["Tight", "Balanced", "Broad"]
                    selection: "Balanced"
                }
                QYSegmented {
                    objectName: "gallery.segmented.none"
                    options: ["Caught", "Starred", "Hidden"]
                    selection: ""
                }
            }
        }

        // The segmented picker, state messages and flow layouts.
        ColumnLayout {
            Layout.preferredWidth: 1
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: QYTheme.spacingXxl

            Section {
                title: "Segmented picker"

                QYSegmentedPicker {
                    objectName: "gallery.segmentedPicker"
                    Layout.fillWidth: true
                    segments: [{ value: 0, title: "Narrow" }, { value: 1, title: "Balanced" }, { value: 2, title: "Wide" }]
                    selection: 1
                }
                QYSegmentedPicker {
                    objectName: "gallery.segmentedPicker.none"
                    Layout.preferredWidth: QYTheme.galleryColumnWidth
                    segments: [{ value: "a", title: "Only people I follow" }, { value: "b", title: "Everyone on X" }]
                    selection: "none"
                }
            }

            Section {
                title: "State message"

                StateMessage {
                    objectName: "gallery.stateMessage"
                    Layout.fillWidth: true
                    icon: "tray"
                    title: "No leads yet"
                }
                StateMessage {
                    objectName: "gallery.stateMessage.action"
                    Layout.fillWidth: true
                    icon: "exclamationmark.triangle"
                    title: "The run failed"
                    detail: "Grok did not answer within 90 seconds. Your monitors are safe; try the run again in a minute."
                    actionTitle: "Retry"
                    actionIcon: "arrow.clockwise"
                    actionKind: QYButtonKind.Warn
                }
            }

            Section {
                title: "Flow layout"

                FlowLayout {
                    objectName: "gallery.flowLayout"
                    Layout.fillWidth: true
                    spacing: QYTheme.spacingS
                    lineSpacing: 10
                    Repeater {
                        model: ["founders", "hiring", "designers", "product", "remote", "seed stage", "Figma", "B2B SaaS", "looking for", "contract"]
                        Chip { required property string modelData; label: modelData }
                    }
                }
                Caption { text: "One spacing, narrow:" }
                FlowLayoutCompat {
                    objectName: "gallery.flowLayoutCompat"
                    Layout.preferredWidth: QYTheme.extentXxl
                    spacing: QYTheme.spacingS
                    Repeater {
                        model: ["Shorten", "Polish", "More casual", "Less salesy", "Regenerate"]
                        Chip { required property string modelData; label: modelData }
                    }
                }
                Caption { text: "Unbounded, with the trailing gap:" }
                Rectangle {
                    implicitWidth: unbounded.width
                    implicitHeight: unbounded.height
                    color: QYTheme.accentSoft
                    FlowLayout {
                        id: unbounded
                        objectName: "gallery.flowLayout.unbounded"
                        spacing: QYTheme.spacingS
                        Chip { label: "Shorten" }
                        Chip { label: "Polish" }
                        Chip { label: "Regenerate" }
                    }
                }
            }
        }
    }
}
