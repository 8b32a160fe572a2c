#pragma once

#include "Quarry/App/RootGates.h"
#include "Quarry/Onboarding/OnboardingModel.h"
#include "Quarry/Setup/SetupGateModel.h"
#include "Quarry/Voice/VoiceProfileModel.h"

namespace quarry {

// The start-up gates over the real set-up and onboarding models: what the gates ask of them,
// and every change of theirs that the gates must hear of (the readiness, continuing, a set-up
// error met by onboarding, onboarding ending), so that the screens follow the doctor.
namespace StartupModels {

void fillParts(RootGates::Parts& parts, SetupGateModel& setup, OnboardingModel& onboarding);
// Also: the voice tab reads the store again when onboarding ends.
void connect(RootGates& gates, SetupGateModel& setup, OnboardingModel& onboarding,
             VoiceProfileModel* voice);

} // namespace StartupModels

} // namespace quarry
