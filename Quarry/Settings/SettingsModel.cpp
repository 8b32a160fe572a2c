/*
 * Presents a set of controllers to the settings view as one object. Getters compute their answer
 * from the controllers at each read, and controller signals are folded into the single changed()
 * signal, on which the view reads its properties again. Setters mostly pass straight to a
 * controller, whose own signal then brings the change back; the few flags kept here emit changed()
 * themselves. appeared() has to run each time the panel opens, as it resets those flags, refreshes
 * the controllers and starts the storage check.
 */
#include "Quarry/Settings/SettingsModel.h"

#include <algorithm>

#include "Quarry/Background/BackgroundHuntController.h"
#include "Quarry/Background/LeadNotifier.h"
#include "Quarry/Platform/AppBundle.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/NotificationSettings.h"
#include "Quarry/Settings/EmailCaptureController.h"
#include "Quarry/Settings/GrokEconomyController.h"
#include "Quarry/Settings/GrokHealthController.h"
#include "Quarry/Settings/MailServerController.h"
#include "Quarry/Settings/SettingsCard.h"
#include "Quarry/Settings/SupportController.h"
#include "Quarry/Settings/XAPISettingsController.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "QuarryEngine/Reply/EmailService.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

// The view's cards are `SettingsCard`'s, number for number.
constexpr bool sameCard(SettingsModel::Card card, SettingsCard named) {
    // The scoped enums are distinct types, so they can be compared only through their numbers.
    return static_cast<int>(card) == static_cast<int>(named);
}
using Card = SettingsModel::Card;
// cards() sends SettingsCard numbers that the view reads as Card values. Reordering one enum alone
// would show the wrong cards, so it stops the build here instead. A card added to both enums needs
// a line here too.
static_assert(sameCard(Card::CardHandOff, SettingsCard::handOff) &&
              sameCard(Card::CardEconomy, SettingsCard::economy) &&
              sameCard(Card::CardRelevanceJudge, SettingsCard::relevanceJudge) &&
              sameCard(Card::CardXApiKey, SettingsCard::xApiKey) &&
              sameCard(Card::CardBackgroundHunting, SettingsCard::backgroundHunting) &&
              sameCard(Card::CardNotifications, SettingsCard::notifications) &&
              sameCard(Card::CardLeadsByEmail, SettingsCard::leadsByEmail) &&
              sameCard(Card::CardMailServer, SettingsCard::mailServer) &&
              sameCard(Card::CardWebhook, SettingsCard::webhook) &&
              sameCard(Card::CardSupport, SettingsCard::support) &&
              sameCard(Card::CardFooter, SettingsCard::footer));

} // namespace

// The controllers followed here are used without a null test throughout, so they must be set and
// must outlive the model. The mail server is the exception: it may be null and is not followed,
// since its card has it as a model of its own.
SettingsModel::SettingsModel(Parts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {
    // Connecting with the model as receiver ends the connection when either object is destroyed.
    // changed() takes no arguments, so signals with different parameters can all be joined to it.
    const auto follow = [this](auto* sender, auto signal) {
        connect(sender, signal, this, &SettingsModel::changed);
    };
    follow(parts_.hunt, &BackgroundHuntController::isEnabledChanged);
    follow(parts_.hunt, &BackgroundHuntController::lastErrorChanged);
    follow(parts_.notifier, &LeadNotifier::statusChanged);
    follow(parts_.emailCapture, &EmailCaptureController::capturedEmailChanged);
    follow(parts_.emailCapture, &EmailCaptureController::isSubmittingChanged);
    follow(parts_.emailCapture, &EmailCaptureController::lastErrorChanged);
    follow(parts_.support, &SupportController::errorReportingEnabledChanged);
    follow(parts_.grokHealth, &GrokHealthController::statusValueChanged);
    follow(parts_.grokEconomy, &GrokEconomyController::economyModeChanged);
    follow(parts_.grokEconomy, &GrokEconomyController::lastErrorChanged);
    follow(parts_.xApiSettings, &XAPISettingsController::modeChanged);
    follow(parts_.xApiSettings, &XAPISettingsController::keyDraftChanged);
    follow(parts_.xApiSettings, &XAPISettingsController::hasTokenChanged);
    follow(parts_.xApiSettings, &XAPISettingsController::verifiedChanged);
    follow(parts_.xApiSettings, &XAPISettingsController::lastErrorChanged);
    follow(parts_.xApiSettings, &XAPISettingsController::isVerifyingChanged);
    follow(parts_.xApiSettings, &XAPISettingsController::showSetupGuideChanged);
    // The storage check reads every record: it waits for the panel to appear, so that a window
    // that never opens Settings does not read its whole store as it starts.
}

SettingsModel::Parts SettingsModel::productionParts(const QuarryBackend& backend,
                                                    AppControllers controllers) {
    Parts parts;
    parts.hunt = controllers.hunt;
    parts.notifier = controllers.notifier;
    parts.emailCapture = controllers.emailCapture;
    parts.support = controllers.support;
    parts.grokHealth = controllers.grokHealth;
    parts.grokEconomy = controllers.grokEconomy;
    parts.xApiSettings = controllers.xApiSettings;
    parts.mailServer = controllers.mailServer;
    // A function rather than a stored string: the endpoint is worked out at each call, for the
    // card list and for the hunt-off question.
    parts.emailEndpoint = [environment = backend.environment()] {
        return EmailConfig::endpoint(environment);
    };
    // The backend is captured by copy, because these functions are called long after the reference
    // parameter is gone.
    parts.monitors = [backend] { return backend.monitors().monitorList().monitors; };
    // The app's own store, brought up to date: no second decode of the file.
    parts.storageHealthy = [backend] { return backend.readiness().storeHealthy(); };
    parts.version = macAppVersionInfo(AppBundle::main()).version;
    parts.openNotificationSettings = [environment = backend.environment()] {
        return NotificationSettings::open(environment);
    };
    return parts;
}

QVariantList SettingsModel::cards() const {
    QVariantList out;
    // As numbers, which is what the view's enumeration values are.
    for (const auto card : settingsCardList(parts_.emailEndpoint()))
        out.push_back(static_cast<int>(card));
    return out;
}

// The view reads this map once, as a constant property. Wording that depends on state therefore
// needs a getter of its own, as budgetLine() and saveTitle() have.
QVariantMap SettingsModel::texts() {
    return {
        {"title", "Settings"},
        {"handOffTitle", "Hand off to your AI"},
        {"handOffDetail", "Run your monitors from Claude, Cursor, or any agent."},
        {"economyTitle", "Economy mode"},
        {"economyDetail", "Lighter X searches. Cuts daily Grok usage and token spend."},
        {"grokLimitHint", "Grok limit reached \u2014 connect your X API key in the card below for "
                          "$5 per 1,000 search results at X's direct rate."},
        {"xApiTitle", "Low on credits? Use your X API"},
        {"xApiPrice", "$5 for 1,000 search results. Direct X pricing. 0% markup."},
        {"xApiPayDirect", "You pay X directly. We don't mark it up."},
        {"xApiHowTo", "How to set up"},
        {"tokenPlaceholder", "Bearer Token"},
        {"remove", "Remove"},
        {"huntTitle", "Background hunting"},
        {"huntDetail",
         "Runs your monitors hourly with local Grok \u2014 even when Quarry is closed."},
        {"notificationsTitle", "Notifications"},
        {"notificationsDetail", "Ping me the moment a run catches new leads."},
        {"emailTitle", "Leads by email"},
        {"emailDetail", "New leads straight to your inbox \u2014 reply from your phone."},
        {"emailPlaceholder", "you@example.com"},
        {"alwaysOnNote", "Runs only while Quarry is open."},
        {"alwaysOnAction", "Run 24/7"},
        {"reportsTitle", "Send error reports"},
        {"reportsDetail", "Help us fix problems fast \u2014 anonymous, never your leads."},
        {"contactTitle", "Contact support"},
        {"contactDetail", "Questions, ideas, or bugs."},
        {"contactAction", "Contact"},
        {"terms", "Terms & Privacy"},
        {"huntOffTitle", "Turn off background hunting?"},
        {"huntOffMessage", "Monitors set to email you will stop until you turn it back on."},
        {"cancel", "Cancel"},
        {"turnOff", "Turn off"},
    };
}

QString SettingsModel::budgetLine() const {
    // Read from the preferences file, not the switch: the switch's setter writes the file
    // before it publishes, so the line follows it.
    const auto budget = parts_.grokEconomy->budget();
    return QStringLiteral("Up to %1 searches/day.").arg(budget.dailyCallBudget);
}

bool SettingsModel::economyOn() const {
    return parts_.grokEconomy->economyMode();
}

QString SettingsModel::economyError() const {
    return parts_.grokEconomy->lastErrorText();
}

bool SettingsModel::showGrokLimitHint() const {
    // Without a status there is nothing to warn about, so the hint stays hidden; after that,
    // either a blocked quota or an open circuit is enough to show it.
    const auto& status = parts_.grokHealth->statusValue();
    return status && (status->snapshot.quotaBlocked || status->snapshot.circuitOpen);
}

QString SettingsModel::xApiMode() const {
    return parts_.xApiSettings->modeName();
}

// Each value is the name that setXApiMode() hands on to the controller, and xApiMode() is what
// selects among them; the titles are for display only and can be reworded freely.
QVariantList SettingsModel::xApiModes() {
    return {QVariantMap{{"value", "disabled"}, {"title", "Disabled"}},
            QVariantMap{{"value", "fallback"}, {"title", "Fallback when Grok blocked"}},
            QVariantMap{{"value", "always"}, {"title", "Always use X API"}}};
}

QString SettingsModel::keyDraft() const {
    return parts_.xApiSettings->keyDraft();
}

void SettingsModel::setKeyDraft(const QString& text) {
    parts_.xApiSettings->setKeyDraft(text);
}

QString SettingsModel::verifyTitle() const {
    return parts_.xApiSettings->isVerifying() ? QStringLiteral("Verifying\u2026")
                                              : QStringLiteral("Verify & Save");
}

bool SettingsModel::verifyEnabled() const {
    // A draft of spaces alone counts as empty. verifyAndSave() asks this again, so the button and
    // the action follow one rule.
    return !parts_.xApiSettings->isVerifying() && !keyDraft().trimmed().isEmpty();
}

bool SettingsModel::showRemove() const {
    return parts_.xApiSettings->hasToken();
}

QString SettingsModel::xApiStatus() const {
    const auto& x = *parts_.xApiSettings;
    // The first match wins: a verified token hides an error, and an error hides the note about an
    // unverified token. xApiStatusTone() tests in the same order, so change both together or the
    // colour will not fit the text.
    if (x.verified()) return QStringLiteral("Verified \u2014 encrypted on this computer only.");
    if (x.lastError()) return QString::fromStdString(*x.lastError());
    if (x.hasToken()) return QStringLiteral("Token saved but not verified.");
    return {};
}

SettingsModel::Tone SettingsModel::xApiStatusTone() const {
    const auto& x = *parts_.xApiSettings;
    if (x.verified()) return Tone::ToneAccent;
    if (x.lastError()) return Tone::ToneWarn;
    // Covers both the saved but unverified token and the empty status line.
    return Tone::ToneTertiary;
}

bool SettingsModel::showSetupGuide() const {
    return parts_.xApiSettings->showSetupGuide();
}

void SettingsModel::setShowSetupGuide(bool shown) {
    parts_.xApiSettings->setShowSetupGuide(shown);
}

bool SettingsModel::huntOn() const {
    return parts_.hunt->isEnabled();
}

QString SettingsModel::huntError() const {
    return parts_.hunt->lastErrorText();
}

bool SettingsModel::notificationsOn() const {
    return notificationSwitchShowsOn(parts_.notifier->status());
}

bool SettingsModel::emailOn() const {
    // The switch must show on while an address is still being typed, before one is captured;
    // otherwise it would spring back as soon as the entry opened.
    return parts_.emailCapture->capturedEmail().has_value() || showEmailEntry_;
}

SettingsModel::EmailBlock SettingsModel::emailBlock() const {
    // The captured address is tested first because showEmailEntry_ is not cleared when a submit
    // succeeds: the block moves from entry to address by this order alone.
    if (parts_.emailCapture->capturedEmail()) return EmailBlock::EmailCaptured;
    return showEmailEntry_ ? EmailBlock::EmailEntry : EmailBlock::EmailHidden;
}

QString SettingsModel::sendingTo() const {
    const auto& address = parts_.emailCapture->capturedEmail();
    return address ? QStringLiteral("Sending to %1.").arg(QString::fromStdString(*address))
                   : QString();
}

bool SettingsModel::showAlwaysOn() const {
    // The note appears only when there is an address to mail but hunting is off; enabling the hunt
    // through runAlwaysOn() makes it go away.
    return parts_.emailCapture->capturedEmail().has_value() && !parts_.hunt->isEnabled();
}

void SettingsModel::setDeliveryEmail(const QString& text) {
    // The early return keeps a two-way binding from looping: changed() makes the view read the
    // text again, and writing the same text back ends here.
    if (deliveryEmail_ == text) return;
    deliveryEmail_ = text;
    Q_EMIT changed();
}

QString SettingsModel::saveTitle() const {
    return saving() ? QStringLiteral("Saving\u2026") : QStringLiteral("Save");
}

bool SettingsModel::saving() const {
    return parts_.emailCapture->isSubmitting();
}

QString SettingsModel::emailError() const {
    return parts_.emailCapture->lastErrorText();
}

QObject* SettingsModel::mailServer() const {
    // Exposed as a constant property, so the pointer must not change during the model's life; it
    // can be null.
    return parts_.mailServer;
}

bool SettingsModel::errorReportingOn() const {
    return parts_.support->errorReportingEnabled();
}

void SettingsModel::checkStorage() {
    // Without a check function the last answer stands, which is healthy from the start.
    if (!parts_.storageHealthy) return;
    // The worker gets its own copy of the function, so the check itself does not touch the model.
    // The result handler does, and until it runs the footer shows the previous answer.
    AsyncBridge::runWeak(
        this, [healthy = parts_.storageHealthy] { return healthy(); },
        [this](bool healthy) {
            // A signal goes out only when the answer differs, so reopening a panel over a healthy
            // store causes no extra refresh.
            if (healthy == storageHealthy_) return;
            storageHealthy_ = healthy;
            Q_EMIT changed();
        });
}

QString SettingsModel::footerText() const {
    // Both suffixes begin with their own separator. With version "2.1" and a healthy store the
    // line reads "Quarry 2.1 · your monitors and memory are safe."
    const auto suffix = storageHealthy() ? " \u00b7 your monitors and memory are safe."
                                         : " \u00b7 storage needs recovery.";
    return QString::fromStdString("Quarry " + parts_.version + suffix);
}

bool SettingsModel::hasEmailDeliveringMonitors() const {
    // Lead e-mails need an address the service captured, or the user's own mail server.
    const bool ownServer = parts_.mailServer && parts_.mailServer->saved().has_value() &&
                           parts_.emailEndpoint().empty();
    // The user's own server counts only while the endpoint is empty, the same condition under
    // which its card is listed. Returning here also spares reading the monitors from the store
    // when no mail could be sent.
    if (!parts_.emailCapture->capturedEmail() && !ownServer) return false;
    const auto monitors = parts_.monitors();
    return std::any_of(monitors.begin(), monitors.end(), [](const Monitor& monitor) {
        // The effective delivery is asked, not a raw field, and a single monitor that is not off
        // is enough.
        return monitor.effectiveEmailDelivery() != MonitorEmailDelivery::off;
    });
}

void SettingsModel::appeared() {
    // The panel's own state is cleared before the refreshes, so a signal sent by a controller in
    // between already finds it reset. The setup guide's flag belongs to its controller and is not
    // among these.
    deliveryEmail_.clear();
    showEmailEntry_ = false;
    showHuntOffAlert_ = false;
    showContactSheet_ = false;
    showLegal_ = false;
    notificationsHint_.clear();
    parts_.hunt->refresh();
    parts_.notifier->refreshStatus();
    parts_.grokHealth->refresh();
    parts_.grokEconomy->refresh();
    parts_.xApiSettings->refresh();
    if (parts_.mailServer) parts_.mailServer->refresh();
    // The answer comes later and sends its own signal if it differs; the changed() below covers
    // the fields reset above.
    checkStorage();
    Q_EMIT changed();
}

void SettingsModel::setEconomyOn(bool on) {
    // The budget line follows once the controller has written and published the stored mode.
    parts_.grokEconomy->setEconomyMode(on);
}

void SettingsModel::setXApiMode(const QString& name) {
    parts_.xApiSettings->setMode(name);
}

void SettingsModel::verifyAndSave() {
    // Tested again here, so a call that arrives during a verification or with a blank draft does
    // nothing.
    if (verifyEnabled()) parts_.xApiSettings->verifyAndSave();
}

void SettingsModel::removeToken() {
    parts_.xApiSettings->forget();
}

void SettingsModel::setHuntOn(bool on) {
    if (on) {
        // Notices are the notifications switch's alone: hunting never turns them on.
        parts_.hunt->enable();
        return;
    }
    // Hunting is not stopped yet: the question is raised first, and only confirmHuntOff() disables
    // it. huntOn() still reads the controller, so the changed() below also puts the flipped switch
    // back to on while the question is open.
    if (hasEmailDeliveringMonitors()) {
        showHuntOffAlert_ = true;
        Q_EMIT changed();
        return;
    }
    // No signal is sent here, as this path changes no flag of the model; the controller's
    // isEnabledChanged is followed.
    parts_.hunt->disable();
}

void SettingsModel::confirmHuntOff() {
    // Cleared before disable(), so that a signal from the controller finds the question already
    // closed. The changed() below is still needed for the flag itself, whether or not the
    // controller signals.
    showHuntOffAlert_ = false;
    parts_.hunt->disable();
    Q_EMIT changed();
}

void SettingsModel::cancelHuntOff() {
    // Hunting was never disabled, so closing the question is all there is to undo.
    showHuntOffAlert_ = false;
    Q_EMIT changed();
}

void SettingsModel::setNotificationsOn(bool on) {
    // With permission undecided, on asks for it and off does nothing; once it is decided, both
    // directions open the desktop's settings.
    switch (notificationSwitchAction(parts_.notifier->status(), on)) {
    case NotificationSwitchAction::nothing:
        break;
    case NotificationSwitchAction::requestPermission:
        parts_.notifier->requestAuthorization();
        break;
    case NotificationSwitchAction::openSystemSettings:
        openSystemNotificationSettings();
        break;
    }
    // The switch shows the status again, whatever was flipped.
    Q_EMIT changed();
}

void SettingsModel::openSystemNotificationSettings() {
    // Success clears a hint left by an earlier failure. No signal is sent here:
    // setNotificationsOn() emits changed() afterwards, and another caller would have to do the
    // same.
    notificationsHint_ = parts_.openNotificationSettings()
                             ? QString()
                             : QString::fromUtf8(NotificationSettings::whereToLook);
}

void SettingsModel::setEmailOn(bool on) {
    if (on) {
        // With an address captured the switch is on already. Otherwise turning it on only opens
        // the entry, and nothing is submitted until saveDeliveryEmail().
        if (parts_.emailCapture->capturedEmail()) return;
        showEmailEntry_ = true;
        Q_EMIT changed();
        return;
    }
    // Turning off opts out even when only the entry was open. The typed text is kept, so it is
    // there again if the entry is reopened before the next appeared().
    parts_.emailCapture->optOut();
    showEmailEntry_ = false;
    Q_EMIT changed();
}

void SettingsModel::saveDeliveryEmail() {
    // The text is passed as typed, with no check here. Progress, the captured address and errors
    // come back through the controller's three followed signals.
    parts_.emailCapture->submit(deliveryEmail_);
}

void SettingsModel::runAlwaysOn() {
    parts_.hunt->enable();
}

void SettingsModel::setErrorReportingOn(bool on) {
    // The model keeps no copy of the choice; the view learns of it through
    // errorReportingEnabledChanged.
    parts_.support->setErrorReportingEnabled(on);
}

void SettingsModel::setShowContactSheet(bool shown) {
    if (showContactSheet_ == shown) return;
    showContactSheet_ = shown;
    Q_EMIT changed();
}

void SettingsModel::setShowLegal(bool shown) {
    if (showLegal_ == shown) return;
    showLegal_ = shown;
    Q_EMIT changed();
}

bool SettingsModel::showingSheet() const {
    // These are the same four conditions that dismissSheet() walks through. A new sheet has to be
    // added to both, or Escape would find something showing and close nothing.
    return showHuntOffAlert_ || showLegal_ || showSetupGuide() || showContactSheet_;
}

// Closes one sheet per call, so stacked sheets take one call each. Each branch uses that sheet's
// own closing method, which keeps the signals right and lets the hunt-off question close with
// hunting still on. With nothing showing, the call does nothing.
void SettingsModel::dismissSheet() {
    // The panel stacks them in this order, the last one on top.
    if (showHuntOffAlert_)
        cancelHuntOff();
    else if (showLegal_)
        setShowLegal(false);
    else if (showSetupGuide())
        setShowSetupGuide(false);
    else if (showContactSheet_)
        setShowContactSheet(false);
}

} // namespace quarry
