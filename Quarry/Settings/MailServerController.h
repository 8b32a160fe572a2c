#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include "Quarry/Settings/MailServerForm.h"
#include "QuarryEngine/Mail/LeadMailOutbox.h"
#include "QuarryEngine/Mail/LeadMailRoad.h"
#include "QuarryEngine/Mail/MailSettingsStore.h"

namespace quarry {

class Clock;

// The model behind the leads-by-email card when no e-mail service is configured: the user's own
// mail server as a form over the saved settings, its saving, a test e-mail through it, and the
// card's switch (on while a server is saved or the form is open; off forgets the server and its
// password). The typed password lives only in the form until it is handed to the vault, and is
// cleared once saved. Every write and every send runs on the worker pool; one at a time. Lives on
// the main thread.
class MailServerController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    // [{value, title}] in picker order.
    Q_PROPERTY(QVariantList securities READ securities CONSTANT)
    Q_PROPERTY(bool on READ on NOTIFY changed)
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY changed)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY changed)
    // "starttls", "tls" or "none".
    Q_PROPERTY(QString security READ security WRITE setSecurity NOTIFY changed)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString passwordPlaceholder READ passwordPlaceholder NOTIFY changed)
    Q_PROPERTY(QString fromAddress READ fromAddress WRITE setFromAddress NOTIFY changed)
    Q_PROPERTY(QString toAddress READ toAddress WRITE setToAddress NOTIFY changed)
    // The field the result line is about.
    Q_PROPERTY(ErrorField errorField READ errorField NOTIFY changed)
    // The result line and its tone; empty text shows nothing.
    Q_PROPERTY(QString result READ result NOTIFY changed)
    Q_PROPERTY(Tone resultTone READ resultTone NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString saveTitle READ saveTitle NOTIFY changed)
    Q_PROPERTY(QString testTitle READ testTitle NOTIFY changed)
    // The lead e-mails still owed after a failed send, and that failure; empty when none.
    Q_PROPERTY(int owedLeads READ owedLeads NOTIFY changed)
    Q_PROPERTY(QString lastMailFailure READ lastMailFailure NOTIFY changed)
    // "2 lead e-mails owed (last failure: …)"; empty while nothing is owed and nothing failed.
    Q_PROPERTY(QString outboxLine READ outboxLine NOTIFY changed)

public:
    enum class Tone { ToneAccent, ToneWarn, ToneTertiary };
    Q_ENUM(Tone)
    enum class ErrorField {
        NoField,
        HostField,
        PortField,
        SecurityField,
        UsernameField,
        PasswordField,
        FromField,
        ToField
    };
    Q_ENUM(ErrorField)
    struct Result {
        std::string text;
        Tone tone = Tone::ToneTertiary;
        std::optional<MailFormField> field;
        bool operator==(const Result&) const = default;
    };

    // Reads the saved settings once. `environment` picks the road the test e-mail takes.
    MailServerController(MailSettingsStore store, LeadMailRoad::Environment environment,
                         std::shared_ptr<Clock> clock, QObject* parent = nullptr);

    static QVariantMap texts();
    static QVariantList securities();

    bool on() const { return saved_.has_value() || formOpen_; }
    const MailServerForm& form() const { return form_; }
    const std::optional<SmtpSettings>& saved() const { return saved_; }
    bool passwordSaved() const { return passwordSaved_; }
    // What the result line shows: the last operation's outcome, else where mail goes.
    Result shownResult() const;

    QString host() const;
    void setHost(const QString& text);
    QString port() const;
    void setPort(const QString& text);
    QString security() const;
    // Moves a port left at the old security's usual one to the new one's; unknown names are
    // ignored.
    void setSecurity(const QString& name);
    QString username() const;
    void setUsername(const QString& text);
    QString password() const;
    void setPassword(const QString& text);
    QString passwordPlaceholder() const;
    QString fromAddress() const;
    void setFromAddress(const QString& text);
    QString toAddress() const;
    void setToAddress(const QString& text);
    ErrorField errorField() const;
    QString result() const;
    Tone resultTone() const { return shownResult().tone; }
    bool busy() const { return busy_ != Busy::idle; }
    QString saveTitle() const;
    QString testTitle() const;
    int owedLeads() const { return static_cast<int>(outbox_.owed.size()); }
    QString lastMailFailure() const;
    QString outboxLine() const;

    // Reads the saved settings afresh and closes an unsaved form, as the panel opens.
    Q_INVOKABLE void refresh();
    // On opens the form; off closes it, forgetting a saved server and its password.
    Q_INVOKABLE void setOn(bool on);
    // Checks the form and saves it; returns at once.
    Q_INVOKABLE void save();
    // Sends one test e-mail through the saved server, saving changed fields first; returns at
    // once.
    Q_INVOKABLE void sendTest();

Q_SIGNALS:
    void changed();

private:
    enum class Busy { idle, saving, testing, forgetting };
    struct Outcome;

    void editForm(std::string MailServerForm::*field, const QString& text);
    void setResult(std::optional<Result> result);
    // Checks the form; false, with the problem shown, when it cannot be saved.
    bool formIsValid();
    void start(Busy kind, bool saveFirst);
    void finish(const Outcome& outcome);

    MailSettingsStore store_;
    LeadMailRoad::Environment environment_;
    std::shared_ptr<Clock> clock_;
    std::optional<SmtpSettings> saved_;
    bool passwordSaved_ = false;
    MailServerForm form_;
    bool formOpen_ = false;
    Busy busy_ = Busy::idle;
    std::optional<Result> result_;
    // As last read: at construction, at each refresh and after each operation.
    LeadMailOutboxState outbox_;
};

} // namespace quarry
