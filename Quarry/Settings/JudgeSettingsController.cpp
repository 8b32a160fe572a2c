/*
 * Lets the user choose, save and test the judge that rates found posts. `refresh` loads the stored
 * settings into editable drafts, `save` checks the drafts and writes them, and `test` tries the
 * judge through the backend. Each does its slow part on a worker with copies, and the result comes
 * back to the main thread through `show`, `saved` or `tested`. Status, settings and key presence
 * are read together as one `Stored` value, and only `refresh` lets it replace the drafts.
 */
#include "Quarry/Settings/JudgeSettingsController.h"

#include <QtCore/QLocale>

#include "Quarry/Models/Published.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Judge/JudgeSelection.h"
#include "QuarryEngine/Judge/JudgeSettingsFile.h"
#include "QuarryEngine/Judge/JudgeWorkerConfig.h"
#include "QuarryEngine/Platform/ServiceURL.h"

namespace quarry {

namespace {

// Passes the length along because a string view need not end in a null character.
QString fromRaw(std::string_view raw) {
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

std::string trimmed(const QString& text) {
    return Text::trimWhitespaceAndNewlines(text.toStdString());
}

// Any judgment other than "strong" or "weak" reads as noise, an unknown one included.
QString judgmentWord(const std::string& judgment) {
    if (judgment == "strong") return QStringLiteral("lead");
    if (judgment == "weak") return QStringLiteral("weak lead");
    return QStringLiteral("noise");
}

} // namespace

JudgeSettingsController::JudgeSettingsController(QuarryBackend backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {}

JudgeSettingsController::~JudgeSettingsController() {
    // A test may still be running on a worker. Its token shares state with `stop_`, so the request
    // reaches it even after this object is gone.
    stop_.request_stop();
}

QVariantMap JudgeSettingsController::texts() {
    return {
        {"title", "Relevance judge"},
        {"detail", "Decides which found posts are leads. Auto uses the judge service when one "
                   "is set, then a saved server, then your Grok CLI."},
        {"baseURLPlaceholder", "Base URL, e.g. http://127.0.0.1:11434/v1"},
        {"modelPlaceholder", "Model, e.g. llama3.1"},
        {"keyPlaceholder", "API key (none for a local server)"},
        {"removeKey", "Remove key"},
    };
}

// Each `value` comes back through `setBackendName`, which ignores a name that `enumFromRaw` does
// not know, so these strings must match the raw values of the enum.
QVariantList JudgeSettingsController::backends() {
    return {QVariantMap{{"value", "auto"}, {"title", "Auto"}},
            QVariantMap{{"value", "service"}, {"title", "Judge service"}},
            QVariantMap{{"value", "grok"}, {"title", "Grok"}},
            QVariantMap{{"value", "openai"}, {"title", "OpenAI-compatible"}}};
}

// Gives the first problem that stands in the way of saving, or nothing. Only what the chosen
// backend uses is checked: Auto and Grok pass even with a half-typed base URL left in the form,
// and the judge service is checked by its endpoint alone.
std::optional<std::string>
JudgeSettingsController::choiceError(JudgeBackendKind backend, const std::string& baseURL,
                                     const std::string& model, const std::string& serviceEndpoint) {
    if (backend == JudgeBackendKind::service) {
        const std::string endpoint = Text::trimWhitespaceAndNewlines(serviceEndpoint);
        if (endpoint.empty()) return std::string(noServiceMessage);
        if (!ServiceURL::acceptedEndpoint(endpoint))
            return "The judge service's address (QUARRY_JUDGE_ENDPOINT) must start with "
                   "https://, or with http:// for a service on this computer.";
        return std::nullopt;
    }
    if (backend != JudgeBackendKind::openai) return std::nullopt;
    const std::string base = Text::trimWhitespaceAndNewlines(baseURL);
    if (base.empty()) return "Enter the server's base URL, such as http://127.0.0.1:11434/v1.";
    if (!ServiceURL::acceptedEndpoint(base))
        return "The base URL must start with https://, or with http:// for a server on this "
               "computer (127.0.0.1, ::1 or localhost).";
    if (Text::isBlank(model)) return "Enter the name of the model to judge with.";
    return std::nullopt;
}

// An example "asks for a tool" judged "weak" where "strong" was expected gives "Asks for a tool:
// weak lead, but it is lead."
QString JudgeSettingsController::verdictLine(const JudgeTestVerdict& verdict) {
    QString example = QString::fromStdString(verdict.example);
    // An empty text has no first character to index.
    if (!example.isEmpty()) example[0] = example[0].toUpper();
    const QString judged = judgmentWord(verdict.judgment);
    if (verdict.judgment == verdict.expected)
        return QStringLiteral("%1: %2, as expected.").arg(example, judged);
    return QStringLiteral("%1: %2, but it is %3.")
        .arg(example, judged, judgmentWord(verdict.expected));
}

QString JudgeSettingsController::latencyText(std::int64_t milliseconds) {
    // 999 gives "999 ms", 1000 gives "1.0 s" and 1540 gives "1.5 s". The C locale keeps the
    // decimal point whatever the user's language.
    if (milliseconds < 1000) return QStringLiteral("%1 ms").arg(milliseconds);
    return QStringLiteral("%1 s").arg(QLocale::c().toString(double(milliseconds) / 1000.0, 'f', 1));
}

QString JudgeSettingsController::backendName() const {
    return fromRaw(rawValue(choice_));
}

void JudgeSettingsController::setBackendName(const QString& name) {
    const auto kind = enumFromRaw<JudgeBackendKind>(name.toStdString());
    // Picking the current choice again returns here, which keeps its message and test result on
    // screen.
    if (!kind || *kind == choice_) return;
    choice_ = *kind;
    // What was said of the choice before, and its test, are not about this one.
    message_.clear();
    messageWarns_ = false;
    testLine_.clear();
    testFailed_ = false;
    verdicts_.clear();
    Q_EMIT changed();
}

// The drafts keep the text exactly as typed; trimming waits for `save`, so a space is not taken
// away under the cursor.
void JudgeSettingsController::setBaseURL(const QString& text) {
    publish(this, baseURL_, text, &JudgeSettingsController::changed);
}

void JudgeSettingsController::setModel(const QString& text) {
    publish(this, model_, text, &JudgeSettingsController::changed);
}

void JudgeSettingsController::setKeyDraft(const QString& text) {
    publish(this, keyDraft_, text, &JudgeSettingsController::changed);
}

QString JudgeSettingsController::keyLine() const {
    return hasKey_ ? QStringLiteral("A key is saved, encrypted on this computer only.") : QString();
}

QString JudgeSettingsController::judgeName(const JudgeBackendStatus& status) {
    switch (status.effective) {
    case JudgeBackendKind::service:
        return QStringLiteral("the judge service");
    case JudgeBackendKind::openai:
        // Both values go into one `arg` call, so a "%2" inside the model's name is not taken for a
        // placeholder.
        return QStringLiteral("%1 at %2")
            .arg(QString::fromStdString(status.model.value_or("")),
                 QString::fromStdString(status.baseURL.value_or("")));
    default:
        return QStringLiteral("your Grok CLI");
    }
}

QString JudgeSettingsController::effectiveLine() const {
    // Describes the stored status, not the draft: picking another backend leaves this line alone
    // until a save or refresh. `backend` is what was chosen and `effective` what it resolves to,
    // so Auto falling to Grok reads "Auto: runs are judged by your Grok CLI."
    if (!status_) return {};
    const QString format = status_->backend == JudgeBackendKind::automatic
                               ? QStringLiteral("Auto: runs are judged by %1.")
                               : QStringLiteral("Runs are judged by %1.");
    return format.arg(judgeName(*status_));
}

QString JudgeSettingsController::saveTitle() const {
    return saving_ ? QStringLiteral("Saving\u2026") : QStringLiteral("Save");
}

QString JudgeSettingsController::testTitle() const {
    return testing_ ? QStringLiteral("Testing\u2026") : QStringLiteral("Test");
}

void JudgeSettingsController::setMessage(QString text, bool warns) {
    message_ = std::move(text);
    messageWarns_ = warns;
    Q_EMIT changed();
}

// Runs on workers, so it works from the backend it is given and touches no member of the
// controller.
JudgeSettingsController::Stored JudgeSettingsController::readStored(const QuarryBackend& backend) {
    return {backend.grok().judgeBackendStatus(),
            JudgeSettingsFile::load(JudgeSettingsFile::defaultFile(backend.environment())),
            backend.grok().judgeApiKeyStored()};
}

// With `resetDrafts` false, edits made while the worker was busy survive. The key draft is left
// alone either way.
void JudgeSettingsController::show(const Stored& stored, bool resetDrafts) {
    loaded_ = true;
    status_ = stored.status;
    hasKey_ = stored.hasKey;
    if (resetDrafts) {
        choice_ = stored.settings.backend;
        baseURL_ = QString::fromStdString(stored.settings.baseURL.value_or(""));
        model_ = QString::fromStdString(stored.settings.model.value_or(""));
    }
    Q_EMIT changed();
}

// Unsaved edits to the choice, base URL and model are replaced when the answer arrives.
void JudgeSettingsController::refresh() {
    AsyncBridge::runWeak(
        this, [backend = backend_] { return readStored(backend); },
        [this](const Stored& stored) { show(stored, true); });
}

void JudgeSettingsController::save() {
    if (!saveEnabled()) return;
    const std::string base = trimmed(baseURL_);
    const std::string modelName = trimmed(model_);
    // Checks the same trimmed strings that are written below. The judge service's endpoint comes
    // from the environment, since the form has no field for it.
    if (auto error = choiceError(choice_, base, modelName,
                                 JudgeWorkerConfig::endpoint(backend_.environment()))) {
        setMessage(QString::fromStdString(*error), true);
        return;
    }
    JudgeBackendChange change;
    change.backend = choice_;
    std::string key;
    // For the other backends the URL and model stay unset in the change, and a typed key remains
    // in its draft, unsaved.
    if (choice_ == JudgeBackendKind::openai) {
        change.baseURL = base;
        change.model = modelName;
        key = trimmed(keyDraft_);
    }
    saving_ = true;
    message_.clear();
    Q_EMIT changed();
    AsyncBridge::runWeak(
        this,
        [backend = backend_, change = std::move(change), key = std::move(key)] {
            SaveOutcome outcome;
            // A choice that could not be saved ends the attempt here; going on would store the key
            // beside the earlier base URL.
            if (auto result = backend.grok().setJudgeBackend(change); !result.ok()) {
                outcome.error = std::move(result).error();
            } else if (!key.empty()) {
                // The key is shown to the base URL just saved, which is why it goes second.
                outcome.error = backend.grok().saveJudgeAPIKey(key).failure();
                outcome.keyStored = !outcome.error;
            }
            // Read back after a failure as well, because the save may be half done: the choice can
            // be stored and the key refused.
            outcome.stored = readStored(backend);
            return outcome;
        },
        [this](const SaveOutcome& outcome) { saved(outcome); });
}

void JudgeSettingsController::saved(const SaveOutcome& outcome) {
    saving_ = false;
    // Cleared only once the key is stored, so that after a failure it need not be typed again.
    if (outcome.keyStored) keyDraft_.clear();
    if (outcome.error)
        setMessage(QString::fromStdString(outcome.error->message), true);
    else
        setMessage(outcome.keyStored ? QStringLiteral("Saved, with the key.")
                                     : QStringLiteral("Saved."),
                   false);
    show(outcome.stored, false);
}

void JudgeSettingsController::forgetKey() {
    AsyncBridge::runWeak(
        this,
        [backend = backend_] {
            // Braced initialisers are evaluated left to right, so the key is removed before the
            // state is read back and `hasKey` shows the result. The `false` says that no key was
            // stored.
            return SaveOutcome{backend.grok().forgetJudgeAPIKey().failure(), false,
                               readStored(backend)};
        },
        [this](const SaveOutcome& outcome) {
            if (outcome.error)
                setMessage(QString::fromStdString(outcome.error->message), true);
            else
                setMessage(QStringLiteral("The key is removed."), false);
            show(outcome.stored, false);
        });
}

// The drafts are not passed on, so an edit that has not been saved plays no part in the test.
void JudgeSettingsController::test() {
    if (!testEnabled()) return;
    testing_ = true;
    testLine_.clear();
    testFailed_ = false;
    // Dropped before the worker starts, so that earlier verdicts do not stand beside a running
    // test.
    verdicts_.clear();
    Q_EMIT changed();
    AsyncBridge::runWeak(
        this,
        [backend = backend_, stop = stop_.get_token()] { return backend.grok().judgeTest(stop); },
        [this](const JudgeTestResult& result) { tested(result); });
}

void JudgeSettingsController::tested(const JudgeTestResult& result) {
    testing_ = false;
    // Follows `success` alone; a verdict that differs from the expected one is marked on its own
    // line by `agrees`.
    testFailed_ = !result.success;
    if (result.success) {
        // The name comes from the result's own status, since `status_` may have been replaced by a
        // save while the test ran.
        testLine_ = QStringLiteral("Judged by %1 in %2.")
                        .arg(judgeName(result.backend), latencyText(result.latencyMs));
        for (const auto& verdict : result.verdicts)
            verdicts_.push_back(QVariantMap{{"line", verdictLine(verdict)},
                                            {"agrees", verdict.judgment == verdict.expected}});
    } else {
        testLine_ = QStringLiteral("The test failed: %1")
                        .arg(result.error ? QString::fromStdString(result.error->message)
                                          : QStringLiteral("the judge gave no answer."));
    }
    Q_EMIT changed();
}

} // namespace quarry
