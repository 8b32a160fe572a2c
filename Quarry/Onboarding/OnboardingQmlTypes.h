#pragma once

#include <QtQml/qqmlregistration.h>

#include "Quarry/Onboarding/OnboardingModel.h"

// The onboarding model as a QML type, so that its view reads its phases; the app's composition
// root makes it, never QML.
namespace quarry {

struct OnboardingModelQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::OnboardingModel)
    QML_NAMED_ELEMENT(OnboardingModel)
    QML_UNCREATABLE("Made by the app's composition root.")
};

} // namespace quarry
