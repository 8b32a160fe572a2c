#pragma once

#include <QtQml/qqmlregistration.h>

#include "Quarry/Settings/JudgeSettingsController.h"
#include "Quarry/Settings/MailServerController.h"
#include "Quarry/Settings/SettingsModel.h"
#include "Quarry/Settings/WebhookSettingsController.h"
#include "Quarry/Settings/XAPISetupGuide.h"

// The settings panel's models as QML types, so that its cards compare their states with the
// models' enumerations; the app's composition root makes them, never QML.
namespace quarry {

struct SettingsModelQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::SettingsModel)
    QML_NAMED_ELEMENT(SettingsModel)
    QML_UNCREATABLE("Made by the app's composition root.")
};

struct MailServerControllerQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::MailServerController)
    QML_NAMED_ELEMENT(MailServerController)
    QML_UNCREATABLE("Made by the app's composition root.")
};

struct JudgeSettingsControllerQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::JudgeSettingsController)
    QML_NAMED_ELEMENT(JudgeSettingsController)
    QML_UNCREATABLE("Made by the app's composition root.")
};

struct WebhookSettingsControllerQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::WebhookSettingsController)
    QML_NAMED_ELEMENT(WebhookSettingsController)
    QML_UNCREATABLE("Made by the app's composition root.")
};

struct XAPISetupGuideQmlType {
    Q_GADGET
    QML_FOREIGN(quarry::XAPISetupGuide)
    QML_NAMED_ELEMENT(XAPISetupGuide)
    QML_UNCREATABLE("Made by the app's composition root.")
};

} // namespace quarry
