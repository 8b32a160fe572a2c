/*
 * Binds the gates' callbacks to the set-up and onboarding models, and those models' signals back
 * to the gates. RootGates takes its Parts by value and may call them while being constructed, so
 * fillParts has to run before that and connect after it.
 */
#include "Quarry/App/StartupModels.h"

namespace quarry::StartupModels {

void fillParts(RootGates::Parts& parts, SetupGateModel& setup, OnboardingModel& onboarding) {
    // The lambdas hold references, so both models must outlive every use of these callbacks.
    parts.setupContinued = [&setup] { return setup.continued(); };
    parts.continueSetup = [&setup] { setup.setContinued(true); };
    parts.routeSetupError = [&setup](const ErrorEnvelope& error) { return setup.route(error); };
    parts.onboardingDone = [&onboarding] { return onboarding.done(); };
    parts.clearOnboardingSetupError = [&onboarding] { onboarding.clearSetupError(); };
}

void connect(RootGates& gates, SetupGateModel& setup, OnboardingModel& onboarding,
             VoiceProfileModel* voice) {
    // The handler reads the readiness at the time of the signal; with gates as context, the
    // connection ends when gates is destroyed.
    QObject::connect(&setup, &SetupGateModel::readinessChanged, &gates,
                     [&gates, &setup] { gates.setupReadinessChanged(setup.isReady()); });
    QObject::connect(&setup, &SetupGateModel::continuedChanged, &gates, &RootGates::modelsChanged);
    QObject::connect(&onboarding, &OnboardingModel::doneChanged, &gates, &RootGates::modelsChanged);
    QObject::connect(
        &onboarding, &OnboardingModel::setupErrorChanged, &gates,
        [&gates, &onboarding] { gates.onboardingSetupErrorChanged(onboarding.setupError()); });
    if (voice)
        QObject::connect(&onboarding, &OnboardingModel::doneChanged, voice,
                         &VoiceProfileModel::onboardingEnded);
}

} // namespace quarry::StartupModels
