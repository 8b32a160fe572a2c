#pragma once

#include <QtQml/qqmlregistration.h>

#include "Quarry/App/AppShellModel.h"
#include "Quarry/App/RootGates.h"
#include "Quarry/App/TermsConsentModel.h"

// The window's gates, the shell and the terms as QML types, so that the views read which screen
// and which tab they show and how each block of the terms is drawn; the app's composition root
// makes them, never QML.
namespace quarry {

struct RootGatesQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::RootGates)
    QML_NAMED_ELEMENT(RootGates)
    QML_UNCREATABLE("Made by the app's composition root.")
};

struct AppShellModelQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::AppShellModel)
    QML_NAMED_ELEMENT(AppShellModel)
    QML_UNCREATABLE("Made by the app's composition root.")
};

struct TermsConsentModelQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::TermsConsentModel)
    QML_NAMED_ELEMENT(TermsConsentModel)
    QML_UNCREATABLE("Made by the app's composition root.")
};

} // namespace quarry
