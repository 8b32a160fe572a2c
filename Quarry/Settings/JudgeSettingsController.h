#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include "QuarryCore/Judge/JudgeBackendKind.h"
#include "QuarryCore/Judge/JudgeBackendStatus.h"
#include "QuarryCore/Judge/JudgeSettings.h"
#include "QuarryCore/Judge/JudgeTestResult.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

// The model behind the relevance judge card: which judge runs use, the OpenAI-compatible
// server's base URL and model, its API key, and a test of the saved judge on three example
// posts. The choice, the base URL, the model and the typed key are drafts until a save
// succeeds; a refused or failed save says why and keeps them. The typed key is handed only to
// the backend, which seals it, and is cleared once stored. Every backend call runs on the
// worker pool. Lives on the main thread.
class JudgeSettingsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    // [{value, title}] in picker order.
    Q_PROPERTY(QVariantList backends READ backends CONSTANT)
    // The choice being edited: "auto", "service", "grok" or "openai".
    Q_PROPERTY(QString backend READ backendName WRITE setBackendName NOTIFY changed)
    Q_PROPERTY(QString baseURL READ baseURL WRITE setBaseURL NOTIFY changed)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(QString keyDraft READ keyDraft WRITE setKeyDraft NOTIFY changed)
    // The server's fields show only for the OpenAI-compatible choice.
    Q_PROPERTY(bool showServer READ showServer NOTIFY changed)
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY changed)
    Q_PROPERTY(QString keyLine READ keyLine NOTIFY changed)
    // Who judges a run now, as saved; empty until the first read is in.
    Q_PROPERTY(QString effectiveLine READ effectiveLine NOTIFY changed)
    Q_PROPERTY(QString saveTitle READ saveTitle NOTIFY changed)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY changed)
    // The outcome of the last save or removal and its tone; empty text shows nothing.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(Tone messageTone READ messageTone NOTIFY changed)
    Q_PROPERTY(QString testTitle READ testTitle NOTIFY changed)
    Q_PROPERTY(bool testEnabled READ testEnabled NOTIFY changed)
    // After a test: who judged and how long it took, or why it failed; empty before.
    Q_PROPERTY(QString testLine READ testLine NOTIFY changed)
    Q_PROPERTY(bool testFailed READ testFailed NOTIFY changed)
    // [{line, agrees}], one per example post, after a test that answered.
    Q_PROPERTY(QVariantList verdicts READ verdicts NOTIFY changed)

public:
    enum class Tone { ToneAccent, ToneWarn };
    Q_ENUM(Tone)

    explicit JudgeSettingsController(QuarryBackend backend, QObject* parent = nullptr);
    // A test still running is stopped; its result is dropped.
    ~JudgeSettingsController() override;

    static QVariantMap texts();
    static QVariantList backends();

    // Why a choice cannot be saved as typed (base URL and model trimmed); none when it can. The
    // OpenAI-compatible choice needs a base URL and a model; the judge service needs its address
    // (`serviceEndpoint`, the process's QUARRY_JUDGE_ENDPOINT as the client reads it), since
    // runs would otherwise go unjudged; the others keep what is saved.
    static std::optional<std::string> choiceError(JudgeBackendKind backend,
                                                  const std::string& baseURL,
                                                  const std::string& model,
                                                  const std::string& serviceEndpoint);
    static constexpr const char* noServiceMessage =
        "No judge service is set up on this computer (QUARRY_JUDGE_ENDPOINT names none). "
        "Choose Auto, Grok or an OpenAI-compatible server.";
    // "Clear fit: lead, as expected." and the like, for one verdict of a test.
    static QString verdictLine(const JudgeTestVerdict& verdict);
    // "850 ms", "1.4 s".
    static QString latencyText(std::int64_t milliseconds);

    JudgeBackendKind choice() const { return choice_; }
    QString backendName() const;
    void setBackendName(const QString& name);
    QString baseURL() const { return baseURL_; }
    void setBaseURL(const QString& text);
    QString model() const { return model_; }
    void setModel(const QString& text);
    QString keyDraft() const { return keyDraft_; }
    void setKeyDraft(const QString& text);
    bool showServer() const { return choice_ == JudgeBackendKind::openai; }
    bool hasKey() const { return hasKey_; }
    QString keyLine() const;
    QString effectiveLine() const;
    bool saving() const { return saving_; }
    QString saveTitle() const;
    bool saveEnabled() const { return loaded_ && !saving_; }
    QString message() const { return message_; }
    Tone messageTone() const { return messageWarns_ ? Tone::ToneWarn : Tone::ToneAccent; }
    bool testing() const { return testing_; }
    QString testTitle() const;
    bool testEnabled() const { return loaded_ && !saving_ && !testing_; }
    QString testLine() const { return testLine_; }
    bool testFailed() const { return testFailed_; }
    QVariantList verdicts() const { return verdicts_; }

    // Reads what is saved; the drafts start again from it.
    Q_INVOKABLE void refresh();
    // Saves the choice, then a typed key; returns at once.
    Q_INVOKABLE void save();
    Q_INVOKABLE void forgetKey();
    // Judges the three example posts through the saved judge; returns at once.
    Q_INVOKABLE void test();

Q_SIGNALS:
    void changed();

private:
    struct Stored {
        JudgeBackendStatus status;
        JudgeSettings settings;
        bool hasKey = false;
    };
    // What a save or removal met, and what is stored after it.
    struct SaveOutcome {
        std::optional<ErrorEnvelope> error;
        bool keyStored = false;
        Stored stored;
    };

    static Stored readStored(const QuarryBackend& backend);
    void show(const Stored& stored, bool resetDrafts);
    void saved(const SaveOutcome& outcome);
    void tested(const JudgeTestResult& result);
    void setMessage(QString text, bool warns);
    static QString judgeName(const JudgeBackendStatus& status);

    QuarryBackend backend_;
    std::stop_source stop_;
    bool loaded_ = false;
    JudgeBackendKind choice_ = JudgeBackendKind::automatic;
    QString baseURL_;
    QString model_;
    QString keyDraft_;
    bool hasKey_ = false;
    std::optional<JudgeBackendStatus> status_;
    bool saving_ = false;
    QString message_;
    bool messageWarns_ = false;
    bool testing_ = false;
    QString testLine_;
    bool testFailed_ = false;
    QVariantList verdicts_;
};

} // namespace quarry
