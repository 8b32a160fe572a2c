import QtQuick
import Quarry

// The window's content: the terms, the set-up gate, onboarding or the shell, as the gates say.
Item {
    id: root
    required property var gates
    required property var shell
    required property var screens
    required property var terms
    required property var placeholders

    Rectangle {
        anchors.fill: parent
        color: QYTheme.canvas
    }

    Loader {
        anchors.fill: parent
        sourceComponent: {
            switch (root.gates.screen) {
            case "terms": return termsScreen
            case "setup": return setupScreen
            case "onboarding": return onboardingScreen
            }
            return shellScreen
        }
    }

    Component {
        id: termsScreen
        TermsConsentView {
            terms: root.terms
            onAccepted: root.gates.accept()
            onDeclined: root.gates.decline()
        }
    }
    Component {
        id: setupScreen
        GatePlaceholder {
            objectName: "setupGate"
            placeholder: root.placeholders.setup
        }
    }
    Component {
        id: onboardingScreen
        GatePlaceholder {
            objectName: "onboarding"
            placeholder: root.placeholders.onboarding
        }
    }
    Component {
        id: shellScreen
        AppShell {
            shell: root.shell
            screens: root.screens
            terms: root.terms
        }
    }
}
