#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include "Quarry/Launcher/LauncherDraftForm.h"
#include "Quarry/Models/ConfirmPrompt.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Monitor/MonitorDraftResult.h"
#include "QuarryCore/Monitor/MonitorMutationResult.h"

namespace quarry {

class MonitorsViewModel;

// A prepared state the launcher can open in instead of the empty one.
QY_ENUM(LauncherFixture, (empty, "empty"), (typed, "typed"), (advanced, "advanced"))

// What the launcher uses beside the monitors model; an absent entry is the app's own.
struct MonitorLauncherServices {
    // Asks "Rewrite the search?". Absent: the model's own prompt, answered by its view.
    Confirmer confirmer;
    // Two example ideas. Absent: the suggestion catalogue's random pair of at most 56 characters.
    std::function<std::vector<std::string>()> randomExamples;
    // The time zone a create request names. Absent: the machine's current one.
    std::function<std::string()> timeZone;
};

// The monitor launcher: one sentence in plain words becomes a running monitor, at once or after
// tuning the drafted search in a form. Lives on the main thread, from the launcher's opening to
// its removal; drafts it started still land after that (see `dispose`).
class MonitorLauncherModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ queryText WRITE setQueryText NOTIFY queryChanged)
    // "Tight", "Balanced" or "Broad"; a write is a breadth change.
    Q_PROPERTY(QString breadthLabel READ breadthLabelText WRITE setBreadthLabelText NOTIFY
                   breadthLabelChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString name READ formName WRITE setFormName NOTIFY formChanged)
    Q_PROPERTY(QString find READ formFind WRITE setFormFind NOTIFY formChanged)
    Q_PROPERTY(QString operators READ formOperators WRITE setFormOperators NOTIFY formChanged)
    Q_PROPERTY(QString language READ formLanguage WRITE setFormLanguage NOTIFY formChanged)
    Q_PROPERTY(QString minReplies READ formMinReplies WRITE setFormMinReplies NOTIFY formChanged)
    Q_PROPERTY(QString minViews READ formMinViews WRITE setFormMinViews NOTIFY formChanged)
    Q_PROPERTY(
        QString excludeWords READ formExcludeWords WRITE setFormExcludeWords NOTIFY formChanged)
    Q_PROPERTY(QStringList warnings READ warningTexts NOTIFY warningsChanged)
    // Empty when there is none.
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool regenerating READ regenerating NOTIFY regeneratingChanged)
    Q_PROPERTY(QStringList examples READ exampleTexts NOTIFY examplesChanged)
    // What the launcher shows, and its changing texts.
    Q_PROPERTY(bool showIntroduction READ showIntroduction NOTIFY stateChanged)
    Q_PROPERTY(bool showActionRows READ showActionRows NOTIFY stateChanged)
    Q_PROPERTY(bool showForm READ showForm NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(QString breadthDescription READ breadthDescription NOTIFY stateChanged)
    Q_PROPERTY(QString startTitle READ startTitle NOTIFY stateChanged)
    Q_PROPERTY(QString buildTitle READ buildTitle NOTIFY stateChanged)
    Q_PROPERTY(QString createTitle READ createTitle NOTIFY stateChanged)
    Q_PROPERTY(bool createDisabled READ createDisabled NOTIFY stateChanged)
    // The description field takes the focus when the launcher appears.
    Q_PROPERTY(bool focusOnOpen READ focusOnOpen CONSTANT)
    Q_PROPERTY(QObject* prompt READ prompt CONSTANT)
    // The launcher's fixed texts.
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    // What the launcher is doing.
    enum class Phase { Idle, Drafting, Advanced, Creating };
    Q_ENUM(Phase)

    static constexpr const char* draftFailed = "Could not draft this monitor.";
    static constexpr const char* saveFailed = "Could not save this monitor.";
    static constexpr const char* rewriteFailed = "Could not rewrite this search.";
    static constexpr int examplesMaxLength = 56;

    MonitorLauncherModel(MonitorsViewModel* monitors, std::optional<LauncherFixture> fixture = {},
                         MonitorLauncherServices services = {}, QObject* parent = nullptr);

    // The breadth a label stands for: "Tight", "Broad", anything else balanced.
    static MonitorDraftBreadth breadthOf(std::string_view label);
    static std::string breadthDescriptionOf(std::string_view label);
    // The key cap of a row's shortcut: "return" and "ctrl+return" as the keys read, anything else
    // as it is; empty for none.
    static std::string shortcutLabel(std::string_view raw);
    // The form of the "advanced" fixture.
    static LauncherDraftForm advancedFixtureForm();
    static QVariantMap texts();

    const std::string& query() const { return query_; }
    void setQuery(std::string query);
    const std::string& breadthLabel() const { return breadthLabel_; }
    void setBreadthLabel(std::string label);
    Phase phase() const { return phase_; }
    const LauncherDraftForm& form() const { return form_; }
    void setForm(LauncherDraftForm form);
    const std::optional<LauncherDraftForm>& generated() const { return generated_; }
    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::optional<std::string>& error() const { return error_; }
    bool regenerating() const { return regenerating_ > 0; }
    const std::vector<std::string>& examples() const { return examples_; }

    bool hasQuery() const;
    bool canSubmit() const;
    MonitorDraftBreadth selectedBreadth() const { return breadthOf(breadthLabel_); }
    // The request "Create and run" sends for the current form.
    MonitorCreateRequest makeCreateRequest() const;

    // "Start watching": drafts the description and creates and runs the draft.
    Q_INVOKABLE void submit();
    // "Build & tune the search": drafts the description into the form.
    Q_INVOKABLE void buildAndTune();
    Q_INVOKABLE void handOffToAgents();
    Q_INVOKABLE void pickExample(const QString& example);
    Q_INVOKABLE void shuffleExamples();
    Q_INVOKABLE void createFromForm();
    Q_INVOKABLE void goBack();
    // The view is gone. Drafts in flight still land (a start-watching draft still creates its
    // monitor); the model deletes itself once none is left, and asks the shell for nothing more.
    Q_INVOKABLE void dispose();

    QString queryText() const;
    void setQueryText(const QString& text);
    QString breadthLabelText() const;
    void setBreadthLabelText(const QString& label);
    QString formName() const;
    void setFormName(const QString& text);
    QString formFind() const;
    void setFormFind(const QString& text);
    QString formOperators() const;
    void setFormOperators(const QString& text);
    QString formLanguage() const;
    void setFormLanguage(const QString& text);
    QString formMinReplies() const;
    void setFormMinReplies(const QString& text);
    QString formMinViews() const;
    void setFormMinViews(const QString& text);
    QString formExcludeWords() const;
    void setFormExcludeWords(const QString& text);
    QStringList warningTexts() const;
    QString errorText() const;
    QStringList exampleTexts() const;
    bool showIntroduction() const;
    bool showActionRows() const;
    bool showForm() const;
    QString breadthDescription() const;
    QString startTitle() const;
    QString buildTitle() const;
    QString createTitle() const;
    bool createDisabled() const;
    bool focusOnOpen() const { return focusOnOpen_; }
    QObject* prompt() const { return prompt_; }

Q_SIGNALS:
    void queryChanged();
    void breadthLabelChanged();
    void phaseChanged();
    void formChanged();
    void warningsChanged();
    void errorChanged();
    void regeneratingChanged();
    void examplesChanged();
    void stateChanged();
    // The shell removes the launcher.
    void closeRequested();
    // The shell removes the launcher and shows the agents tab.
    void agentsRequested();
    // A monitor was made and its run started: the shell shows it, or, once this launcher's view
    // is gone (`shown` false), says so. Sent before `closeRequested`.
    void monitorMade(const QString& name, bool shown);
    // The description field takes the focus.
    void descriptionFocusRequested();

private:
    // One draft this launcher asked for: what it was asked with, and which request it was.
    struct Asked {
        std::string query;
        MonitorDraftBreadth breadth;
        unsigned generation;
    };

    void setPhase(Phase phase);
    void setError(std::optional<std::string> message);
    void setWarnings(std::vector<std::string> warnings);
    void setRegenerating(int count);
    void breadthChanged(const std::string& previous);
    void regenerate();
    void applyDraft(const MonitorDraft& draft);
    Asked ask();
    // The answer to `asked` was cached; whether it may still be applied to what is shown. An
    // answer that may not is dropped, and with no newer request left the launcher goes idle.
    bool stillShown(const Asked& asked);
    void close();
    // Saves `request` and runs it; the shell hears of it, or `onFailure` shows with the reason.
    void create(const MonitorCreateRequest& request, Phase onFailure);
    // Tells the shell of the monitor `created` made, then closes.
    void made(const MonitorMutationResult& created);
    // Asks for the draft; `answered` gets the answer on the main thread while this model lives.
    void draftAsked(const Asked& asked,
                    void (MonitorLauncherModel::*answered)(const Asked&, MonitorDraftResult));
    void submitAnswered(const Asked& asked, MonitorDraftResult result);
    void buildAnswered(const Asked& asked, MonitorDraftResult result);
    void regenerateAnswered(const Asked& asked, MonitorDraftResult result);
    void editForm(const std::function<void(LauncherDraftForm&)>& edit);

    QPointer<MonitorsViewModel> monitors_;
    MonitorLauncherServices services_;
    PendingPrompt* prompt_;
    std::string query_;
    std::string breadthLabel_ = "Balanced";
    Phase phase_ = Phase::Idle;
    LauncherDraftForm form_;
    std::optional<LauncherDraftForm> generated_;
    std::vector<std::string> warnings_;
    std::optional<std::string> error_;
    // Regenerations awaited.
    int regenerating_ = 0;
    bool suppressBreadthChange_ = false;
    std::vector<std::string> examples_;
    bool focusOnOpen_ = false;
    // Counts every draft asked for and every cached variant applied; an answer to an earlier
    // one is no longer the newest.
    unsigned generation_ = 0;
    int draftsInFlight_ = 0;
    bool disposed_ = false;
};

using LauncherPhase = MonitorLauncherModel::Phase;

} // namespace quarry
