import QtQuick
import Quarry

// The window's content: the terms, the set-up gate, onboarding or the shell, as the gates say.
Item {
    id: root
    required property RootGates gates
    required property AppShellModel shell
    // The screens' models by name.
    required property var screens
    required property TermsConsentModel terms

    Rectangle {
        anchors.fill: parent
        color: QYTheme.canvas
    }

    // Gives the focus to the screen that shows: where it says, else its first control.
    function land() {
        const screen = screenLoader.item;
        if (!screen || (screen instanceof AppShell && screen.land())) return;
        const first = QYKit.firstTabStop(screen);
        if (first) first.forceActiveFocus(Qt.OtherFocusReason);
    }

    Loader {
        id: screenLoader
        anchors.fill: parent
        sourceComponent: {
            switch (root.gates.screen) {
            case RootGates.Terms: return termsScreen
            case RootGates.Setup: return setupScreen
            case RootGates.Onboarding: return onboardingScreen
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
        SetupGateView {
            model: root.screens.setup
            settings: root.screens.settings ?? null
        }
    }
    Component {
        id: onboardingScreen
        OnboardingView {
            model: root.screens.onboarding
            support: root.screens.support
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
