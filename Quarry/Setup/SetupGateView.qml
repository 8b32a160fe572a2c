import QtQuick
import QtQuick.Controls.Basic
import Quarry

// The Grok CLI set-up gate: the screen its model chooses, the install consent sheet while the
// model asks for it, checks from when it comes on screen, and one more whenever the window
// becomes active again.
Item {
    id: root
    objectName: "setupGate"
    required property SetupGateModel model
    // The settings panel's model, for the X API lane's key card.
    property var settings: null

    Component.onCompleted: {
        root.shownReadiness = root.model.readiness;
        root.model.start();
    }
    Component.onDestruction: root.model.stopPolling()

    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive) root.model.recheckOnActivate();
        }
    }

    Rectangle {
        anchors.fill: parent
        color: QYTheme.canvas
    }

    Flickable {
        id: scroller
        Keys.onPressed: event => follow.key(event)
        QYFollowFocus {
            id: follow
            flickable: scroller
        }
        anchors.fill: parent
        contentHeight: column.height + QYTheme.blockXxxl
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            width: Math.min(QYTheme.pageWidth, scroller.width - QYTheme.blockXxxl)
            x: (scroller.width - width) / 2
            y: QYTheme.sizeXxl
            spacing: QYTheme.spacingXxl

            // What did not open, and what to install for it.
            Text {
                objectName: "setup.openProblem"
                width: parent.width
                visible: text !== ""
                text: root.model.openProblem
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: QYTheme.danger
                font.pixelSize: QYTheme.fontSizeCaption
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            Loader {
                id: screen
                width: parent.width
                sourceComponent: {
                    switch (root.model.screen) {
                    case SetupGateModel.Screen.Guided: return guided
                    case SetupGateModel.Screen.DoItMyself: return manual
                    case SetupGateModel.Screen.AiAgent: return agent
                    case SetupGateModel.Screen.XApi: return xApi
                    case SetupGateModel.Screen.AuthUnknown: return authUnknown
                    case SetupGateModel.Screen.AuthRequired: return authRequired
                    case SetupGateModel.Screen.ProbeFailed: return probeFailed
                    case SetupGateModel.Screen.Ready: return ready
                    }
                    return chooser
                }
            }
        }
    }

    // A new screen fades in, over 0.25 s when the readiness moved and 0.2 s when only the lane
    // did.
    property string shownReadiness
    Connections {
        target: root.model
        function onScreenChanged() {
            fade.duration = root.model.readiness !== root.shownReadiness ? 250 : 200;
            root.shownReadiness = root.model.readiness;
            if (!QYTheme.reduceMotion) fade.restart();
        }
    }
    NumberAnimation {
        id: fade
        target: screen
        property: "opacity"
        from: 0
        to: 1
        easing.type: Easing.InOutQuad
    }

    Component { id: chooser; SetupChooser { model: root.model } }
    Component { id: guided; GuidedLane { model: root.model } }
    Component { id: manual; DoItMyselfLane { model: root.model } }
    Component { id: agent; AIAgentLane { model: root.model } }
    Component { id: xApi; XApiLane { model: root.model; settings: root.settings } }
    Component { id: authUnknown; AuthUnknownView { model: root.model } }
    Component { id: authRequired; AuthRequiredView { model: root.model } }
    Component { id: probeFailed; ProbeFailedView { model: root.model } }
    Component { id: ready; ReadyView { model: root.model } }

    // Closing it any other way than by its buttons only lowers the model's flag.
    Overlay {
        objectName: "setup.consentOverlay"
        anchors.fill: parent
        shown: root.model.showConsentSheet
        onDismissed: root.model.showConsentSheet = false
        Loader {
            anchors.centerIn: parent
            active: root.model.showConsentSheet
            focus: true
            sourceComponent: ConsentSheet {
                model: root.model
                focus: true
                Keys.onEscapePressed: root.model.showConsentSheet = false
            }
        }
    }
}
