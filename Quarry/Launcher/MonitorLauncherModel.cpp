/*
 * Drives the launcher from a typed sentence to a created monitor. submit() drafts and creates in
 * one go, while buildAndTune() drafts into an editable form that createFromForm() sends later.
 * Answers arrive through callbacks, so drafts meant for the form carry the query, breadth and
 * generation they were asked with, and stillShown() decides whether they may still touch it. A
 * count of requests in flight keeps the model alive after dispose() until the last one has
 * answered. The phase decides which actions are open and which part of the view shows.
 */
#include "Quarry/Launcher/MonitorLauncherModel.h"

#include "Quarry/Models/Published.h"
#include "Quarry/Monitors/MonitorsViewModel.h"
#include "QuarryCore/Monitor/MonitorSuggestionCatalog.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Time/CurrentTimeZone.h"

namespace quarry {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString launcherText(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QStringList launcherTexts(const std::vector<std::string>& texts) {
    QStringList list;
    for (const auto& text : texts) list.push_back(launcherText(text));
    return list;
}

struct LauncherSeed {
    std::string query;
    std::string breadthLabel;
    LauncherPhase phase;
    LauncherDraftForm form;
};

// Each case returns, so the empty seed at the end serves just a value outside the enum.
LauncherSeed launcherSeed(LauncherFixture fixture) {
    switch (fixture) {
    case LauncherFixture::empty:
        return {"", "Balanced", LauncherPhase::Idle, {}};
    case LauncherFixture::typed:
        return {"advertising on X", "Broad", LauncherPhase::Idle, {}};
    case LauncherFixture::advanced:
        return {"advertising on X", "Broad", LauncherPhase::Advanced,
                MonitorLauncherModel::advancedFixtureForm()};
    }
    return {};
}

} // namespace

// Fills in the services the caller left empty before anything uses them; the examples below
// already need randomExamples.
MonitorLauncherModel::MonitorLauncherModel(MonitorsViewModel* monitors,
                                           std::optional<LauncherFixture> fixture,
                                           MonitorLauncherServices services, QObject* parent)
    : QObject(parent), monitors_(monitors), services_(std::move(services)),
      prompt_(new PendingPrompt(this)) {
    if (!services_.confirmer) services_.confirmer = prompt_->confirmer();
    if (!services_.randomExamples)
        services_.randomExamples = [] {
            return MonitorSuggestionCatalog::randomPair(examplesMaxLength);
        };
    // The zone is asked for at each request rather than once here.
    if (!services_.timeZone)
        services_.timeZone = [monitors] {
            return monitors ? currentTimeZoneIdentifier(monitors->environment())
                            : currentTimeZoneIdentifier();
        };
    // A fixture shows the featured examples instead of calling randomExamples, and starts from its
    // seed's query, breadth, phase and form.
    if (fixture) {
        examples_ = MonitorSuggestionCatalog::featuredPair();
        auto seed = launcherSeed(*fixture);
        query_ = std::move(seed.query);
        breadthLabel_ = std::move(seed.breadthLabel);
        phase_ = seed.phase;
        form_ = std::move(seed.form);
    } else {
        examples_ = services_.randomExamples();
    }
    // A form shown from the start counts as freshly generated. Without this baseline,
    // breadthChanged() would replace later edits without asking.
    if (phase_ == LauncherPhase::Advanced) generated_ = form_;
    // Settled once, from the starting query; later typing does not change it.
    focusOnOpen_ = query_.empty();
}

LauncherDraftForm MonitorLauncherModel::advancedFixtureForm() {
    LauncherDraftForm form;
    form.name = "X Advertising Trends";
    form.find = "Discover conversations about advertising on X";
    form.operators = "(advertising OR promotion OR marketing) (X OR Twitter) -is:retweet "
                     "-is:reply lang:en";
    form.language = "en";
    form.excludeWords = "jobs, hiring";
    return form;
}

// Labels are matched exactly, so the breadthOptions in texts() must keep these spellings: "tight"
// in lower case would count as balanced.
MonitorDraftBreadth MonitorLauncherModel::breadthOf(std::string_view label) {
    if (label == "Tight") return MonitorDraftBreadth::tight;
    if (label == "Broad") return MonitorDraftBreadth::broad;
    return MonitorDraftBreadth::balanced;
}

std::string MonitorLauncherModel::breadthDescriptionOf(std::string_view label) {
    if (label == "Tight") return "Only strong matches \u2014 fewer posts, higher signal.";
    if (label == "Broad") return "Casts a wide net \u2014 more posts, looser matches.";
    return "A balanced mix of reach and relevance.";
}

// A shortcut without a symbol here is shown as it is written.
std::string MonitorLauncherModel::shortcutLabel(std::string_view raw) {
    if (raw == "return") return "\u21b5";
    if (raw == "ctrl+return") return "Ctrl \u21b5";
    return std::string(raw);
}

// The view's fixed wording. Titles that change with the phase come from startTitle(), buildTitle()
// and createTitle() instead.
QVariantMap MonitorLauncherModel::texts() {
    return {
        {"placeholder", "Watch X for..."},
        {"closeLabel", "Close"},
        {"introduction", "Say it in plain words. Quarry writes the advanced X search for you "
                         "\u2014 in about a second."},
        {"tryLabel", "TRY"},
        {"shuffleTooltip", "Show different examples"},
        {"shuffleLabel", "Shuffle examples"},
        {"breadthOptions", QStringList{"Tight", "Balanced", "Broad"}},
        {"rewriting", "Rewriting\u2026"},
        {"startSubtitle", "Build the search and run the monitor now."},
        {"buildSubtitle",
         "See the X query I write from your words \u2014 edit anything, then run."},
        {"agentsTitle", "Hand the whole thing to your AI"},
        {"agentsSubtitle",
         "Connect Claude, Cursor, or any agent \u2014 it runs your monitors for you."},
        {"startShortcut", launcherText(shortcutLabel("return"))},
        {"buildShortcut", launcherText(shortcutLabel("ctrl+return"))},
        {"nameTitle", "Name"},
        {"languageTitle", "Language"},
        {"findTitle", "Find"},
        {"minRepliesTitle", "Min replies"},
        {"minViewsTitle", "Min views"},
        {"excludeTitle", "Exclude"},
        {"advancedTitle", "Advanced search"},
        {"advancedNote", "Written from your words \u2014 edit to customize."},
        {"back", "Back"},
    };
}

// ---- state ------------------------------------------------------------------------------------

bool MonitorLauncherModel::hasQuery() const {
    // A query of blanks and line breaks counts as none. The stored text itself is not trimmed.
    return !Text::trimWhitespaceAndNewlines(query_).empty();
}

// A draft or save under way blocks another submission. Advanced does not, so a new sentence can be
// submitted while the form is showing.
bool MonitorLauncherModel::canSubmit() const {
    return hasQuery() && phase_ != LauncherPhase::Drafting && phase_ != LauncherPhase::Creating;
}

// stateChanged goes out as well because canSubmit() and the show...() methods depend on the text.
void MonitorLauncherModel::setQuery(std::string query) {
    if (publish(this, query_, std::move(query), &MonitorLauncherModel::queryChanged))
        Q_EMIT stateChanged();
}

// The new label is stored and announced before breadthChanged() runs, so a draft asked for there
// already uses the new breadth. The old label is handed over so that it can be put back if the
// user declines the rewrite.
void MonitorLauncherModel::setBreadthLabel(std::string label) {
    if (label == breadthLabel_) return;
    std::string previous = std::exchange(breadthLabel_, std::move(label));
    Q_EMIT breadthLabelChanged();
    Q_EMIT stateChanged();
    breadthChanged(previous);
}

void MonitorLauncherModel::setForm(LauncherDraftForm form) {
    publish(this, form_, std::move(form), &MonitorLauncherModel::formChanged);
}

// The edit works on a copy, which leaves the old form in place until setForm() publishes the new
// one.
void MonitorLauncherModel::editForm(const std::function<void(LauncherDraftForm&)>& edit) {
    LauncherDraftForm next = form_;
    edit(next);
    setForm(std::move(next));
}

void MonitorLauncherModel::setPhase(LauncherPhase phase) {
    if (publish(this, phase_, phase, &MonitorLauncherModel::phaseChanged)) Q_EMIT stateChanged();
}

void MonitorLauncherModel::setError(std::optional<std::string> message) {
    publish(this, error_, std::move(message), &MonitorLauncherModel::errorChanged);
}

void MonitorLauncherModel::setWarnings(std::vector<std::string> warnings) {
    publish(this, warnings_, std::move(warnings), &MonitorLauncherModel::warningsChanged);
}

// Signals go out when regenerating() gives a different answer than before, not for every step of
// the count.
void MonitorLauncherModel::setRegenerating(int count) {
    const bool was = regenerating();
    regenerating_ = count;
    if (was != regenerating()) {
        Q_EMIT regeneratingChanged();
        Q_EMIT stateChanged();
    }
}

// The baseline is copied after the form is set, so the two are equal until the user edits a field.
// breadthChanged() relies on this to recognise edits.
void MonitorLauncherModel::applyDraft(const MonitorDraft& draft) {
    setForm(LauncherDraftForm::from(draft));
    generated_ = form_;
    setWarnings(draft.warnings);
}

MonitorCreateRequest MonitorLauncherModel::makeCreateRequest() const {
    return form_.createRequest(services_.timeZone());
}

// ---- drafting -----------------------------------------------------------------------------------

MonitorLauncherModel::Asked MonitorLauncherModel::ask() {
    // Raising the generation makes earlier answers stale: if one request takes 6 and the next
    // takes 7, the answer to 6 no longer reaches the form, even when it arrives last.
    return {query_, selectedBreadth(), ++generation_};
}

// Tells whether an answer may still fill the form. A stale answer is dropped without a trace,
// because a newer request or a cached draft has taken over. The newest one is dropped too when the
// query or breadth has changed since, and then the phase returns to Idle if no request is left in
// flight.
bool MonitorLauncherModel::stillShown(const Asked& asked) {
    if (asked.generation != generation_) return false;
    if (asked.query == query_ && asked.breadth == selectedBreadth()) return true;
    // The user moved on without asking again: the form no longer shows this sentence.
    if (draftsInFlight_ == 0) setPhase(LauncherPhase::Idle);
    return false;
}

void MonitorLauncherModel::draftAsked(const Asked& asked,
                                      void (MonitorLauncherModel::*answered)(const Asked&,
                                                                             MonitorDraftResult)) {
    // Counted before the call, so the count is right even if the answer comes back at once.
    ++draftsInFlight_;
    monitors_->drafting().fastDraft(
        asked.query, asked.breadth,
        [guard = QPointer<MonitorLauncherModel>(this), asked, answered](MonitorDraftResult result) {
            // The guard is null once the model has been destroyed; the answer is then dropped.
            if (!guard) return;
            // Counted down before the handler runs, because stillShown() takes zero to mean that
            // nothing else is pending.
            --guard->draftsInFlight_;
            (guard.data()->*answered)(asked, std::move(result));
            // The last answer finishes what dispose() put off. If the handler has started a save,
            // the count is above zero again and the save's own callback does this instead.
            // deleteLater() waits for the event loop, so the model is not destroyed in the middle
            // of its callback.
            if (guard->disposed_ && guard->draftsInFlight_ == 0) guard->deleteLater();
        });
}

void MonitorLauncherModel::submit() {
    if (!canSubmit() || !monitors_) return;
    setError(std::nullopt);
    setWarnings({});
    setPhase(LauncherPhase::Drafting);
    // This path keeps nothing of the answer but its create request.
    draftAsked({query_, selectedBreadth(), generation_}, &MonitorLauncherModel::submitAnswered);
}

// The answer is not put through stillShown(): the monitor is made from the sentence that was sent,
// even if the text has been edited meanwhile.
void MonitorLauncherModel::submitAnswered(const Asked&, MonitorDraftResult result) {
    if (!(result.success && result.createRequest && monitors_)) {
        setPhase(LauncherPhase::Idle);
        setError(result.error ? result.error->message : draftFailed);
        return;
    }
    setPhase(LauncherPhase::Creating);
    create(*result.createRequest, LauncherPhase::Idle);
}

// The phase to return to on failure depends on the caller: Idle after submit(), Advanced after
// createFromForm(), so that the edited form is still there to try again.
void MonitorLauncherModel::create(const MonitorCreateRequest& request, LauncherPhase onFailure) {
    // Kept alive until the save has answered, as for a draft in flight.
    ++draftsInFlight_;
    monitors_->drafting().createAndRun(
        request, [guard = QPointer<MonitorLauncherModel>(this),
                  onFailure](std::optional<MonitorMutationResult> created) {
            if (!guard) return;
            --guard->draftsInFlight_;
            // No result at all and a result that was not persisted both count as failure. The
            // result's own message is preferred, with saveFailed as the fallback.
            if (created && created->persisted) {
                guard->made(*created);
            } else {
                guard->setPhase(onFailure);
                guard->setError(created && created->error ? created->error->message
                                                          : std::string(saveFailed));
            }
            if (guard->disposed_ && guard->draftsInFlight_ == 0) guard->deleteLater();
        });
}

// Goes through ask(), unlike submit(), because the answer fills the form and must be the newest
// one to do so.
void MonitorLauncherModel::buildAndTune() {
    if (!canSubmit() || !monitors_) return;
    setError(std::nullopt);
    setWarnings({});
    setPhase(LauncherPhase::Drafting);
    draftAsked(ask(), &MonitorLauncherModel::buildAnswered);
}

void MonitorLauncherModel::buildAnswered(const Asked& asked, MonitorDraftResult result) {
    const bool drafted = result.success && result.draft;
    // Cached under what it was asked for, whatever is shown now.
    if (drafted && monitors_)
        monitors_->drafting().storeDraftVariant(*result.draft, asked.query, asked.breadth);
    // Tested after the draft is stored, so an answer that comes too late for the form can still
    // serve a later regenerate().
    if (!stillShown(asked)) return;
    if (!drafted) {
        setPhase(LauncherPhase::Idle);
        setError(result.error ? result.error->message : draftFailed);
        return;
    }
    // The form is filled before the phase changes, so the view never opens it with old contents.
    applyDraft(*result.draft);
    setPhase(LauncherPhase::Advanced);
    // Prepares drafts for the same query, since regenerate() looks for a stored one before it
    // asks.
    if (monitors_) monitors_->drafting().prefetchDraftVariants(asked.query);
}

// Runs after the label has changed. Outside Advanced there is no form to rewrite, and the new
// breadth is simply used by the next draft.
void MonitorLauncherModel::breadthChanged(const std::string& previous) {
    if (suppressBreadthChange_ || phase_ != LauncherPhase::Advanced) return;
    // Compares contents, not keystrokes: changing the language from "en" to "de" brings up the
    // question, and typing "en" back makes it go away.
    if (generated_ && form_ != *generated_) {
        // The reply comes through a callback, so the old label is copied into it; the reference
        // passed in may be gone by then. Until the reply, the label shows the new choice.
        services_.confirmer(
            ConfirmPrompt{"Rewrite the search?",
                          "Changing the match re-writes the X query and filters, replacing your "
                          "edits.",
                          "Rewrite", "Cancel", false},
            [guard = QPointer<MonitorLauncherModel>(this), previous](bool rewrite) {
                if (!guard) return;
                if (!rewrite) {
                    // Putting the label back is not a change of its own.
                    guard->suppressBreadthChange_ = true;
                    guard->setBreadthLabel(previous);
                    // Cleared straight away, since setBreadthLabel() has already called
                    // breadthChanged() by the time it returns.
                    guard->suppressBreadthChange_ = false;
                    return;
                }
                guard->regenerate();
            });
        return;
    }
    regenerate();
}

void MonitorLauncherModel::regenerate() {
    if (!hasQuery() || !monitors_) return;
    setError(std::nullopt);
    if (auto cached = monitors_->drafting().cachedDraftVariant(query_, selectedBreadth())) {
        // Makes requests in flight stale. Without it, a late answer for the previous breadth would
        // fail stillShown()'s second test, and if it was the last one pending the phase would go
        // to Idle, taking away the form just filled.
        ++generation_;
        applyDraft(*cached);
        return;
    }
    // A count rather than a flag, because the breadth can change again before the first rewrite
    // has answered.
    setRegenerating(regenerating_ + 1);
    draftAsked(ask(), &MonitorLauncherModel::regenerateAnswered);
}

void MonitorLauncherModel::regenerateAnswered(const Asked& asked, MonitorDraftResult result) {
    // Comes before the early return below, so a stale answer is counted off too and the form does
    // not stay marked as rewriting.
    setRegenerating(regenerating_ - 1);
    const bool drafted = result.success && result.draft;
    if (drafted && monitors_)
        monitors_->drafting().storeDraftVariant(*result.draft, asked.query, asked.breadth);
    if (!stillShown(asked)) return;
    // A failed rewrite shows its error and leaves the form and phase as they were.
    if (drafted)
        applyDraft(*result.draft);
    else
        setError(result.error ? result.error->message : rewriteFailed);
}

// The first press moves the phase to Creating, so a second press ends here and makes no second
// monitor.
void MonitorLauncherModel::createFromForm() {
    if (phase_ != LauncherPhase::Advanced) return;
    if (!monitors_) {
        setError(std::string(saveFailed));
        return;
    }
    setPhase(LauncherPhase::Creating);
    create(makeCreateRequest(), LauncherPhase::Advanced);
}

// Resets the phase and the error alone; the query, breadth and form keep their values.
void MonitorLauncherModel::goBack() {
    setPhase(LauncherPhase::Idle);
    setError(std::nullopt);
}

void MonitorLauncherModel::handOffToAgents() {
    // Closing may remove the view, and with it dispose this model, before the agents show.
    if (disposed_) return;
    // Emitted directly so that the agents signal still follows when closing disposes the model.
    // dispose() uses deleteLater(), so the object outlasts this method.
    Q_EMIT closeRequested();
    Q_EMIT agentsRequested();
}

// Puts the example in the field without submitting it, so the user can change it first.
void MonitorLauncherModel::pickExample(const QString& example) {
    setQuery(example.toStdString());
    Q_EMIT descriptionFocusRequested();
}

void MonitorLauncherModel::shuffleExamples() {
    publish(this, examples_, services_.randomExamples(), &MonitorLauncherModel::examplesChanged);
}

// Announced even after dispose(), with the second argument telling the receiver whether the
// launcher was still open. It goes out before close(), which may lead to dispose().
void MonitorLauncherModel::made(const MonitorMutationResult& created) {
    Q_EMIT monitorMade(launcherText(created.monitor.name), !disposed_);
    close();
}

void MonitorLauncherModel::close() {
    if (!disposed_) Q_EMIT closeRequested();
}

// Repeated calls do nothing. With requests in flight the deletion is left to the callback that
// brings the count to zero, so a save already started can still report its monitor.
void MonitorLauncherModel::dispose() {
    if (disposed_) return;
    disposed_ = true;
    if (draftsInFlight_ == 0) deleteLater();
}

// ---- names for the view -------------------------------------------------------------------------

QString MonitorLauncherModel::queryText() const {
    return launcherText(query_);
}
void MonitorLauncherModel::setQueryText(const QString& text) {
    setQuery(text.toStdString());
}
QString MonitorLauncherModel::breadthLabelText() const {
    return launcherText(breadthLabel_);
}
void MonitorLauncherModel::setBreadthLabelText(const QString& label) {
    setBreadthLabel(label.toStdString());
}
QString MonitorLauncherModel::formName() const {
    return launcherText(form_.name);
}
void MonitorLauncherModel::setFormName(const QString& text) {
    // Each form field is set through editForm(), so one formChanged signal covers them all.
    editForm([&](LauncherDraftForm& f) { f.name = text.toStdString(); });
}
QString MonitorLauncherModel::formFind() const {
    return launcherText(form_.find);
}
void MonitorLauncherModel::setFormFind(const QString& text) {
    editForm([&](LauncherDraftForm& f) { f.find = text.toStdString(); });
}
QString MonitorLauncherModel::formOperators() const {
    return launcherText(form_.operators);
}
void MonitorLauncherModel::setFormOperators(const QString& text) {
    editForm([&](LauncherDraftForm& f) { f.operators = text.toStdString(); });
}
QString MonitorLauncherModel::formLanguage() const {
    return launcherText(form_.language);
}
void MonitorLauncherModel::setFormLanguage(const QString& text) {
    editForm([&](LauncherDraftForm& f) { f.language = text.toStdString(); });
}
QString MonitorLauncherModel::formMinReplies() const {
    return launcherText(form_.minReplies);
}
void MonitorLauncherModel::setFormMinReplies(const QString& text) {
    // Kept as typed, even when it is not a number; it is parsed when createRequest() runs.
    editForm([&](LauncherDraftForm& f) { f.minReplies = text.toStdString(); });
}
QString MonitorLauncherModel::formMinViews() const {
    return launcherText(form_.minViews);
}
void MonitorLauncherModel::setFormMinViews(const QString& text) {
    editForm([&](LauncherDraftForm& f) { f.minViews = text.toStdString(); });
}
QString MonitorLauncherModel::formExcludeWords() const {
    return launcherText(form_.excludeWords);
}
void MonitorLauncherModel::setFormExcludeWords(const QString& text) {
    editForm([&](LauncherDraftForm& f) { f.excludeWords = text.toStdString(); });
}
QStringList MonitorLauncherModel::warningTexts() const {
    return launcherTexts(warnings_);
}
QString MonitorLauncherModel::errorText() const {
    return optionalText(error_);
}
QStringList MonitorLauncherModel::exampleTexts() const {
    return launcherTexts(examples_);
}
bool MonitorLauncherModel::showIntroduction() const {
    // Of the introduction, the action rows and the form, exactly one shows at a time. Clearing the
    // query in Advanced does not bring the introduction back, as that also needs Idle.
    return !hasQuery() && phase_ == LauncherPhase::Idle;
}
bool MonitorLauncherModel::showActionRows() const {
    return !showIntroduction() && phase_ != LauncherPhase::Advanced;
}
bool MonitorLauncherModel::showForm() const {
    return !showIntroduction() && phase_ == LauncherPhase::Advanced;
}
QString MonitorLauncherModel::breadthDescription() const {
    return launcherText(breadthDescriptionOf(breadthLabel_));
}
QString MonitorLauncherModel::startTitle() const {
    return phase_ == LauncherPhase::Creating ? QStringLiteral("Creating monitor\u2026")
                                             : QStringLiteral("Start watching");
}
QString MonitorLauncherModel::buildTitle() const {
    return phase_ == LauncherPhase::Drafting ? QStringLiteral("Building the search\u2026")
                                             : QStringLiteral("Build & tune the search");
}
QString MonitorLauncherModel::createTitle() const {
    return phase_ == LauncherPhase::Creating ? QStringLiteral("Creating")
                                             : QStringLiteral("Create and run");
}
bool MonitorLauncherModel::createDisabled() const {
    // Waits for a running rewrite as well, since its answer may replace the form that would be
    // sent.
    return phase_ == LauncherPhase::Creating || regenerating();
}

} // namespace quarry
