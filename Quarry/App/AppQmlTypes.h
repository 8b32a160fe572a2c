#pragma once

#include <QtQml/qqmlregistration.h>

#include "Quarry/App/AboutModel.h"
#include "Quarry/App/AppEvents.h"
#include "Quarry/App/AppShellModel.h"
#include "Quarry/App/RootGates.h"
#include "Quarry/App/TermsConsentModel.h"

// The window's gates, the shell, the terms, the app's events and the about box as QML types, so
// that the views read which screen and which tab they show and how each block of the terms is
// drawn, and take these models by type; the app's composition root makes them, never QML.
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

struct AppEventsQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::AppEvents)
    QML_NAMED_ELEMENT(AppEvents)
    QML_UNCREATABLE("Made by the app's composition root.")
};

struct AboutModelQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::AboutModel)
    QML_NAMED_ELEMENT(AboutModel)
    QML_UNCREATABLE("Made by the app's composition root.")
};

} // namespace quarry
