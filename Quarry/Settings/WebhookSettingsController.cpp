/*
 * Runs the webhook card: it saves, tests and forgets the address posted to, and reports the
 * outcome in one message line. An action sets `busy_`, does its file or network work on a worker,
 * reads the folder again there and hands an `Outcome` to `finish`, which updates the members and
 * ends the busy state. `refresh` does the reading alone and leaves `busy_` and the message as they
 * are. The worker parts use a copied folder path, never the members.
 */
#include "Quarry/Settings/WebhookSettingsController.h"

#include "Quarry/Models/Published.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Webhook/LeadWebhook.h"

namespace quarry {

// Nothing is read here, so the card says that no webhook is saved until `refresh` or an action has
// delivered its first reading.
WebhookSettingsController::WebhookSettingsController(std::filesystem::path supportFolder,
                                                     QObject* parent)
    : QObject(parent), folder_(std::move(supportFolder)) {}

WebhookSettingsController::~WebhookSettingsController() = default;

QVariantMap WebhookSettingsController::texts() {
    return {
        {"title", "Leads by webhook"},
        {"detail", "Posts each run's new leads as JSON to a chat or automation webhook."},
        {"placeholder", "https://hooks.example.com/…"},
        {"urlLabel", "Webhook address"},
        {"save", "Save"},
        {"test", "Send test"},
        {"forget", "Forget"},
    };
}

QString WebhookSettingsController::statusLine() const {
    if (!shownURL_) return QStringLiteral("No webhook is saved.");
    QString line =
        QStringLiteral("Posting new leads to %1.").arg(QString::fromStdString(*shownURL_));
    // Nothing is added for 0 waiting posts, the singular for 1, and "3 posts are waiting to be
    // retried." for 3. The count is filled into its own literal before it is appended, so a
    // percent sign in the address can't be taken for its placeholder.
    if (pending_ >= 1)
        line += pending_ == 1
                    ? QStringLiteral(" 1 post is waiting to be retried.")
                    : QStringLiteral(" %1 posts are waiting to be retried.").arg(pending_);
    return line;
}

void WebhookSettingsController::setDraft(const QString& text) {
    publish(this, draft_, text, &WebhookSettingsController::changed);
}

// Static because it runs on the worker, where the members must not be touched. The full address
// stays inside this function; just its displayable form is returned.
WebhookSettingsController::Read
WebhookSettingsController::readFrom(const std::filesystem::path& folder) {
    const LeadWebhook webhook(folder);
    Read read;
    if (const auto saved = webhook.settings()) read.shownURL = LeadWebhook::shownURL(saved->url);
    read.pending = webhook.pending().size();
    return read;
}

void WebhookSettingsController::refresh() {
    AsyncBridge::runWeak(
        this, [folder = folder_] { return readFrom(folder); },
        [this](const Read& read) {
            shownURL_ = read.shownURL;
            pending_ = read.pending;
            Q_EMIT changed();
        });
}

void WebhookSettingsController::save() {
    // One action at a time: a second call while a worker is out is dropped, not queued.
    if (busy_) return;
    const std::string url = Text::trimWhitespaceAndNewlines(draft_.toStdString());
    // Checked here first, as `quarryctl webhook set` checks it: nothing runs for a refusal.
    if (const auto problem = LeadWebhook::urlProblem(url)) {
        message_ = QString::fromStdString(*problem);
        warns_ = true;
        Q_EMIT changed();
        return;
    }
    busy_ = true;
    message_.clear();
    Q_EMIT changed();
    AsyncBridge::runWeak(
        this,
        [folder = folder_, url] {
            Outcome outcome;
            outcome.error = LeadWebhook(folder).save(url);
            // The typed address is kept when saving failed, so the user can try again without
            // retyping it.
            outcome.clearDraft = !outcome.error;
            outcome.done = "Saved.";
            // Read after the write, so the status line shows what the folder now holds, even after
            // a failure.
            outcome.read = readFrom(folder);
            return outcome;
        },
        [this](const Outcome& outcome) { finish(outcome); });
}

void WebhookSettingsController::test() {
    // The test goes to the saved address, not to the draft, so it needs one that an earlier
    // reading has found.
    if (busy_ || !configured()) return;
    busy_ = true;
    message_.clear();
    Q_EMIT changed();
    AsyncBridge::runWeak(
        this,
        [folder = folder_] {
            Outcome outcome;
            const auto sent = LeadWebhook(folder).sendTest();
            if (!sent.ok()) outcome.error = "Test post not accepted: " + sent.error();
            outcome.done = "The webhook accepted the test post.";
            outcome.read = readFrom(folder);
            return outcome;
        },
        [this](const Outcome& outcome) { finish(outcome); });
}

// Doesn't ask for `configured()`, unlike the test, so it also runs when no address is shown. The
// draft is left alone.
void WebhookSettingsController::forget() {
    if (busy_) return;
    busy_ = true;
    message_.clear();
    Q_EMIT changed();
    AsyncBridge::runWeak(
        this,
        [folder = folder_] {
            Outcome outcome;
            outcome.error = LeadWebhook(folder).forget();
            outcome.done = "The webhook is forgotten.";
            outcome.read = readFrom(folder);
            return outcome;
        },
        [this](const Outcome& outcome) { finish(outcome); });
}

// Sets all members before the single `changed`, because the properties share that signal and QML
// reads them again when it comes. `done` is filled in even for a failure, but the error takes
// precedence over it.
void WebhookSettingsController::finish(const Outcome& outcome) {
    busy_ = false;
    shownURL_ = outcome.read.shownURL;
    pending_ = outcome.read.pending;
    if (outcome.clearDraft) draft_.clear();
    message_ = QString::fromStdString(outcome.error.value_or(outcome.done));
    warns_ = outcome.error.has_value();
    Q_EMIT changed();
}

} // namespace quarry
