#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

class BackgroundHuntController;
class EmailCaptureController;
class GrokEconomyController;
class GrokHealthController;
class LeadNotifier;
class MailServerController;
class SupportController;
class XAPISettingsController;

// The settings panel over the app-wide controllers: the card list, each card's texts, switch
// states and conditions, and the panel's own state (the e-mail entry, the hunt-off question, the
// two sheets), which starts afresh at every opening. A card keeps no copy of a controller's
// state: every switch reads the controller and every control calls one of its operations.
// Lives on the main thread.
class SettingsModel : public QObject {
    Q_OBJECT
    // The cards in order, each a `Card`.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

    Q_PROPERTY(QString budgetLine READ budgetLine NOTIFY changed)
    Q_PROPERTY(bool economyOn READ economyOn NOTIFY changed)
    // Why the last economy choice was not saved; empty when it was.
    Q_PROPERTY(QString economyError READ economyError NOTIFY changed)
    Q_PROPERTY(bool showGrokLimitHint READ showGrokLimitHint NOTIFY changed)

    Q_PROPERTY(QString xApiMode READ xApiMode NOTIFY changed)
    // [{value, title}] in picker order.
    Q_PROPERTY(QVariantList xApiModes READ xApiModes CONSTANT)
    Q_PROPERTY(QString keyDraft READ keyDraft WRITE setKeyDraft NOTIFY changed)
    Q_PROPERTY(QString verifyTitle READ verifyTitle NOTIFY changed)
    Q_PROPERTY(bool verifyEnabled READ verifyEnabled NOTIFY changed)
    Q_PROPERTY(bool showRemove READ showRemove NOTIFY changed)
    // The status line and its tone; empty text shows nothing.
    Q_PROPERTY(QString xApiStatus READ xApiStatus NOTIFY changed)
    Q_PROPERTY(Tone xApiStatusTone READ xApiStatusTone NOTIFY changed)
    Q_PROPERTY(bool showSetupGuide READ showSetupGuide WRITE setShowSetupGuide NOTIFY changed)

    Q_PROPERTY(bool huntOn READ huntOn NOTIFY changed)
    Q_PROPERTY(QString huntError READ huntError NOTIFY changed)
    Q_PROPERTY(bool showHuntOffAlert READ showHuntOffAlert NOTIFY changed)

    Q_PROPERTY(bool notificationsOn READ notificationsOn NOTIFY changed)
    // Where to look when the desktop's settings could not be opened; empty otherwise.
    Q_PROPERTY(QString notificationsHint READ notificationsHint NOTIFY changed)

    Q_PROPERTY(bool emailOn READ emailOn NOTIFY changed)
    Q_PROPERTY(EmailBlock emailBlock READ emailBlock NOTIFY changed)
    Q_PROPERTY(QString sendingTo READ sendingTo NOTIFY changed)
    Q_PROPERTY(bool showAlwaysOn READ showAlwaysOn NOTIFY changed)
    Q_PROPERTY(QString deliveryEmail READ deliveryEmail WRITE setDeliveryEmail NOTIFY changed)
    Q_PROPERTY(QString saveTitle READ saveTitle NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString emailError READ emailError NOTIFY changed)
    // The mail-server card's model, shown without an e-mail service.
    Q_PROPERTY(QObject* mailServer READ mailServer CONSTANT)

    Q_PROPERTY(bool errorReportingOn READ errorReportingOn NOTIFY changed)
    Q_PROPERTY(bool showContactSheet READ showContactSheet NOTIFY changed)
    Q_PROPERTY(bool showLegal READ showLegal NOTIFY changed)
    Q_PROPERTY(bool showingSheet READ showingSheet NOTIFY changed)
    Q_PROPERTY(bool storageHealthy READ storageHealthy NOTIFY changed)
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed)

public:
    // The cards as the view lays them out, in `SettingsCard`'s order.
    enum class Card {
        CardHandOff,
        CardEconomy,
        CardRelevanceJudge,
        CardXApiKey,
        CardBackgroundHunting,
        CardNotifications,
        CardLeadsByEmail,
        CardMailServer,
        CardWebhook,
        CardSupport,
        CardFooter
    };
    Q_ENUM(Card)
    enum class Tone { ToneAccent, ToneWarn, ToneTertiary };
    Q_ENUM(Tone)
    // The lead e-mail block: the address it sends to, the entry of one, or nothing.
    enum class EmailBlock { EmailCaptured, EmailEntry, EmailHidden };
    Q_ENUM(EmailBlock)

    struct Parts {
        BackgroundHuntController* hunt = nullptr;
        LeadNotifier* notifier = nullptr;
        EmailCaptureController* emailCapture = nullptr;
        SupportController* support = nullptr;
        GrokHealthController* grokHealth = nullptr;
        GrokEconomyController* grokEconomy = nullptr;
        XAPISettingsController* xApiSettings = nullptr;
        MailServerController* mailServer = nullptr;
        // The e-mail service's endpoint as configured now.
        std::function<std::string()> emailEndpoint;
        // Every monitor, read afresh from the store.
        std::function<std::vector<Monitor>()> monitors;
        // Whether the lead store, as its file holds it now, can be read and written.
        std::function<bool()> storageHealthy;
        // The running app's version text.
        std::string version;
        // Opens the desktop's notification settings; false when it could not.
        std::function<bool()> openNotificationSettings;
    };

    explicit SettingsModel(Parts parts, QObject* parent = nullptr);
    // The app-wide controllers the composition root made over its one backend, and the real
    // support folder.
    // The app's controllers, made once by the composition root.
    struct AppControllers {
        GrokHealthController* grokHealth = nullptr;
        GrokEconomyController* grokEconomy = nullptr;
        XAPISettingsController* xApiSettings = nullptr;
        BackgroundHuntController* hunt = nullptr;
        LeadNotifier* notifier = nullptr;
        EmailCaptureController* emailCapture = nullptr;
        SupportController* support = nullptr;
        MailServerController* mailServer = nullptr;
    };
    static Parts productionParts(const QuarryBackend& backend, AppControllers controllers);

    QVariantList cards() const;
    static QVariantMap texts();

    QString budgetLine() const;
    bool economyOn() const;
    QString economyError() const;
    bool showGrokLimitHint() const;

    QString xApiMode() const;
    static QVariantList xApiModes();
    QString keyDraft() const;
    void setKeyDraft(const QString& text);
    QString verifyTitle() const;
    bool verifyEnabled() const;
    bool showRemove() const;
    QString xApiStatus() const;
    Tone xApiStatusTone() const;
    bool showSetupGuide() const;
    void setShowSetupGuide(bool shown);

    bool huntOn() const;
    QString huntError() const;
    bool showHuntOffAlert() const { return showHuntOffAlert_; }

    bool notificationsOn() const;
    QString notificationsHint() const { return notificationsHint_; }

    bool emailOn() const;
    EmailBlock emailBlock() const;
    QString sendingTo() const;
    bool showAlwaysOn() const;
    QString deliveryEmail() const { return deliveryEmail_; }
    void setDeliveryEmail(const QString& text);
    QString saveTitle() const;
    bool saving() const;
    QString emailError() const;
    QObject* mailServer() const;

    bool errorReportingOn() const;
    bool showContactSheet() const { return showContactSheet_; }
    bool showLegal() const { return showLegal_; }
    // Whether a sheet or the hunt-off question lies over the panel.
    bool showingSheet() const;
    // As last checked: at construction and each time the panel appears, on a worker, since the
    // check decodes the whole lead store.
    bool storageHealthy() const { return storageHealthy_; }
    QString footerText() const;

    // Whether turning background hunting off would stop lead e-mails: an address is captured
    // and some monitor has its leads mailed. Reads the monitors afresh each time.
    bool hasEmailDeliveringMonitors() const;

    // The panel came on screen: its own state starts afresh and the controllers are refreshed.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void setEconomyOn(bool on);
    Q_INVOKABLE void setXApiMode(const QString& name);
    Q_INVOKABLE void verifyAndSave();
    Q_INVOKABLE void removeToken();
    Q_INVOKABLE void setHuntOn(bool on);
    Q_INVOKABLE void confirmHuntOff();
    Q_INVOKABLE void cancelHuntOff();
    Q_INVOKABLE void setNotificationsOn(bool on);
    Q_INVOKABLE void setEmailOn(bool on);
    Q_INVOKABLE void saveDeliveryEmail();
    // "Run 24/7": hunting on, without asking for notification permission.
    Q_INVOKABLE void runAlwaysOn();
    Q_INVOKABLE void setErrorReportingOn(bool on);
    Q_INVOKABLE void setShowContactSheet(bool shown);
    Q_INVOKABLE void setShowLegal(bool shown);
    // Escape over the panel: the front-most sheet closes (the hunt-off question, as Cancel).
    Q_INVOKABLE void dismissSheet();

Q_SIGNALS:
    void changed();

private:
    void openSystemNotificationSettings();
    void checkStorage();

    Parts parts_;
    QString deliveryEmail_;
    bool showEmailEntry_ = false;
    bool showHuntOffAlert_ = false;
    bool showContactSheet_ = false;
    bool showLegal_ = false;
    bool storageHealthy_ = true;
    QString notificationsHint_;
};

} // namespace quarry
