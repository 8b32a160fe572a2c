/*
 * Keeps the mail server form, the last known saved settings and the outbox state on the main
 * thread, and runs saves, test sends and removals on a worker. Edits change only the form. An
 * operation passes its guards, then start marks the controller busy and gives the worker copies of
 * what it needs; the worker returns an outcome with the store read afresh, and finish applies it
 * and ends the busy state. The result line comes from the last outcome or form problem, and
 * otherwise from whether a server is saved or the form is open.
 */
#include "Quarry/Settings/MailServerController.h"

#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/Clock.h"

namespace quarry {

namespace {

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// What one operation on the worker gave, with the store as it left it.
struct MailServerController::Outcome {
    Busy kind = Busy::idle;
    // The form was saved by this operation.
    bool savedNow = false;
    // Can be set together with savedNow: a test may save the changed fields and then fail to send.
    std::optional<std::string> error;
    std::optional<SmtpSettings> saved;
    bool passwordSaved = false;
};

MailServerController::MailServerController(MailSettingsStore store,
                                           LeadMailRoad::Environment environment,
                                           std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), store_(std::move(store)), environment_(std::move(environment)),
      clock_(std::move(clock)) {
    refresh();
}

QVariantMap MailServerController::texts() {
    return {
        {"hostLabel", "Mail server"},
        {"hostPlaceholder", "smtp.example.com"},
        {"portLabel", "Port"},
        {"securityLabel", "Security"},
        {"usernameLabel", "User"},
        {"usernamePlaceholder", "Usually your e-mail address"},
        {"passwordLabel", "Password"},
        {"fromLabel", "From"},
        {"fromPlaceholder", "quarry@example.com"},
        {"toLabel", "To"},
        {"toPlaceholder", "you@example.com"},
    };
}

QVariantList MailServerController::securities() {
    return {QVariantMap{{"value", "starttls"}, {"title", "STARTTLS"}},
            QVariantMap{{"value", "tls"}, {"title", "TLS"}},
            QVariantMap{{"value", "none"}, {"title", "None (this computer only)"}}};
}

// An operation's outcome or a form problem comes first, then the saved server, then the
// introduction for an open form. With none of these the text is empty and no field is named.
MailServerController::Result MailServerController::shownResult() const {
    if (result_) return *result_;
    if (saved_)
        return {"Sending to " + saved_->toAddress + " through " + saved_->host + ".",
                Tone::ToneTertiary};
    if (formOpen_)
        return {"Lead e-mails go out through your own mail server. Its password is encrypted on "
                "this computer only.",
                Tone::ToneTertiary};
    return {};
}

QString MailServerController::host() const {
    return QString::fromStdString(form_.host);
}
void MailServerController::setHost(const QString& text) {
    editForm(&MailServerForm::host, text);
}
QString MailServerController::port() const {
    return QString::fromStdString(form_.port);
}
void MailServerController::setPort(const QString& text) {
    editForm(&MailServerForm::port, text);
}
QString MailServerController::security() const {
    return qText(rawValue(form_.security));
}
void MailServerController::setSecurity(const QString& name) {
    const auto security = enumFromRaw<SmtpSecurity>(name.toStdString());
    if (!security || *security == form_.security) return;
    // Taken from the old security, so it must be read before the form changes. A port equal to
    // that default, or an empty one, moves to the new default; a port the user chose, such as 2525
    // where that is not the default, stays.
    const auto usual = std::to_string(SmtpSettings::defaultPort(form_.security));
    if (form_.port.empty() || form_.port == usual)
        form_.port = std::to_string(SmtpSettings::defaultPort(*security));
    form_.security = *security;
    if (result_ && result_->field) result_.reset();
    Q_EMIT changed();
}
QString MailServerController::username() const {
    return QString::fromStdString(form_.username);
}
void MailServerController::setUsername(const QString& text) {
    editForm(&MailServerForm::username, text);
}
QString MailServerController::password() const {
    return QString::fromStdString(form_.password);
}
void MailServerController::setPassword(const QString& text) {
    editForm(&MailServerForm::password, text);
}
QString MailServerController::passwordPlaceholder() const {
    return passwordSaved_ ? QStringLiteral("Saved \u2014 type to replace")
                          : QStringLiteral("Password");
}
QString MailServerController::fromAddress() const {
    return QString::fromStdString(form_.fromAddress);
}
void MailServerController::setFromAddress(const QString& text) {
    editForm(&MailServerForm::fromAddress, text);
}
QString MailServerController::toAddress() const {
    return QString::fromStdString(form_.toAddress);
}
void MailServerController::setToAddress(const QString& text) {
    editForm(&MailServerForm::toAddress, text);
}

// Translates the form's field into the enum exposed to the interface. The last case breaks out to
// the final return, so a field added without a case of its own would be reported as ToField.
MailServerController::ErrorField MailServerController::errorField() const {
    const auto shown = shownResult();
    if (!shown.field) return ErrorField::NoField;
    switch (*shown.field) {
    case MailFormField::host:
        return ErrorField::HostField;
    case MailFormField::port:
        return ErrorField::PortField;
    case MailFormField::security:
        return ErrorField::SecurityField;
    case MailFormField::username:
        return ErrorField::UsernameField;
    case MailFormField::password:
        return ErrorField::PasswordField;
    case MailFormField::fromAddress:
        return ErrorField::FromField;
    case MailFormField::toAddress:
        break;
    }
    return ErrorField::ToField;
}

QString MailServerController::result() const {
    return QString::fromStdString(shownResult().text);
}

QString MailServerController::saveTitle() const {
    return busy_ == Busy::saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Save");
}

QString MailServerController::testTitle() const {
    return busy_ == Busy::testing ? QStringLiteral("Sending\u2026")
                                  : QStringLiteral("Send test e-mail");
}

// Shared by the text setters, which name their member by pointer. An equal value returns before
// the signal, so a bound text field writing back what it was just given does not set off another
// round of updates.
void MailServerController::editForm(std::string MailServerForm::*field, const QString& text) {
    std::string value = text.toStdString();
    if (form_.*field == value) return;
    form_.*field = std::move(value);
    // A problem shown for a field is answered by the next edit.
    if (result_ && result_->field) result_.reset();
    Q_EMIT changed();
}

void MailServerController::setResult(std::optional<Result> result) {
    result_ = std::move(result);
    Q_EMIT changed();
}

QString MailServerController::lastMailFailure() const {
    return QString::fromStdString(outbox_.lastFailure.value_or(std::string()));
}

// A failure is shown even when nothing is owed: no owed leads and the failure "timeout" give "0
// lead e-mails owed (last failure: timeout)". Only a count of one takes the singular.
QString MailServerController::outboxLine() const {
    const auto owed = outbox_.owed.size();
    if (owed == 0 && !outbox_.lastFailure) return {};
    std::string line =
        owed == 1 ? std::string("1 lead e-mail owed") : std::to_string(owed) + " lead e-mails owed";
    if (outbox_.lastFailure) line += " (last failure: " + *outbox_.lastFailure + ")";
    return QString::fromStdString(line);
}

// The settings are loaded before the form is built from them. Typed changes and any shown result
// are dropped.
void MailServerController::refresh() {
    saved_ = store_.load();
    passwordSaved_ = store_.hasPassword();
    outbox_ = LeadMailOutbox(store_.root()).state();
    form_ = MailServerForm::of(saved_);
    formOpen_ = false;
    result_.reset();
    Q_EMIT changed();
}

// Ignored while an operation runs. With a saved server, switching off only starts the removal: the
// switch stays on until finish sees the store without it, and a failed removal leaves the form as
// it was. With nothing saved there is nothing to remove, so the form is cleared at once.
void MailServerController::setOn(bool on) {
    if (busy()) return;
    if (on) {
        formOpen_ = true;
        Q_EMIT changed();
        return;
    }
    if (saved_) {
        start(Busy::forgetting, false);
        return;
    }
    formOpen_ = false;
    form_ = {};
    result_.reset();
    Q_EMIT changed();
}

bool MailServerController::formIsValid() {
    // Told whether a password is already stored, since the form itself holds only a newly typed
    // one.
    const auto problem = form_.problem(passwordSaved_);
    if (!problem) return true;
    setResult(Result{problem->message, Tone::ToneWarn, problem->field});
    return false;
}

void MailServerController::save() {
    if (busy() || !formIsValid()) return;
    start(Busy::saving, true);
}

void MailServerController::sendTest() {
    if (busy()) return;
    // An unchanged form skips both the check and the save, so the test goes straight to sending
    // with what is stored.
    const bool changedFields = !saved_ || form_ != MailServerForm::of(saved_);
    if (changedFields && !formIsValid()) return;
    start(Busy::testing, changedFields);
}

// Callers check busy first; this does not. Since they run on the main thread, no second operation
// can slip in between that check and the assignment here.
void MailServerController::start(Busy kind, bool saveFirst) {
    busy_ = kind;
    result_.reset();
    Q_EMIT changed();
    // Both stay empty unless a save is asked for, and the worker takes empty settings as nothing
    // to save.
    std::optional<SmtpSettings> settings;
    std::optional<std::string> password;
    if (saveFirst) {
        settings = form_.settings(saved_);
        password = form_.typedPassword();
    }
    // The work captures copies and never this object, so the form can be edited and the
    // controller's members read on the main thread while it runs.
    AsyncBridge::runWeak(
        this,
        [store = store_, environment = environment_, clock = clock_, kind, settings, password] {
            Outcome out;
            out.kind = kind;
            if (kind == Busy::forgetting) {
                out.error = store.forget();
            } else if (settings) {
                out.error = store.save(*settings, password);
                out.savedNow = !out.error;
            }
            // A failed save ends the test here, so no e-mail goes out after settings that could
            // not be stored.
            if (!out.error && kind == Busy::testing) {
                // Resolved only after the save, so that the store it reads already holds the new
                // fields.
                const auto road = LeadMailRoad::effective(environment, store);
                if (!road) {
                    out.error = "No mail server is saved yet.";
                } else {
                    const auto sent = road->deliver(LeadMailRequest::test(), clock->now());
                    if (!sent.delivered)
                        out.error = sent.error.value_or("The test e-mail could not be sent.");
                }
            }
            // Read after failures too, so the card shows what is really stored and not what the
            // operation meant to leave there.
            out.saved = store.load();
            out.passwordSaved = store.hasPassword();
            return out;
        },
        [this](const Outcome& outcome) { finish(outcome); });
}

void MailServerController::finish(const Outcome& outcome) {
    busy_ = Busy::idle;
    saved_ = outcome.saved;
    passwordSaved_ = outcome.passwordSaved;
    outbox_ = LeadMailOutbox(store_.root()).state();
    if (outcome.error) {
        // Names no field, so editForm does not clear it: an operation's error stays through edits
        // until another operation, a form problem or a refresh replaces it.
        result_ = Result{*outcome.error, Tone::ToneWarn, std::nullopt};
    } else if (outcome.kind == Busy::forgetting) {
        formOpen_ = false;
        form_ = {};
        result_.reset();
    } else {
        // Falls back to the form's values if the store came back empty, so the message never reads
        // an absent value. The reference keeps the temporary alive to the end of the block.
        const auto& shown = saved_ ? *saved_ : form_.settings(std::nullopt);
        result_ = outcome.kind == Busy::testing
                      ? Result{"Test e-mail sent to " + shown.toAddress + ". Check your inbox.",
                               Tone::ToneAccent}
                      : Result{"Saved. Lead e-mails go out through " + shown.host + ".",
                               Tone::ToneAccent};
    }
    // Once saved, the form shows what the store holds, and the typed password is gone.
    if (outcome.savedNow) form_ = MailServerForm::of(saved_);
    Q_EMIT changed();
}

} // namespace quarry
