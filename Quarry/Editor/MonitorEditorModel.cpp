/*
 * Holds a working copy of one monitor beside the copy it opened with, and turns the view's writes
 * into changes of that working copy. In auto mode an edit of Find leads, after a pause, to a
 * drafting request whose answer becomes the query, while a query typed by the user turns auto mode
 * off. Saving may first wait for such a request, then hands the draft to the monitors model and
 * closes the drawer on success. Requests and prompts can outlast the drawer, so their callbacks
 * hold guarded pointers, and after release() the model deletes itself once saving and drafting are
 * over.
 */
#include "Quarry/Editor/MonitorEditorModel.h"

#include "Quarry/Background/BackgroundHuntController.h"
#include "Quarry/Models/Published.h"
#include "Quarry/Monitors/MonitorSidebar.h"
#include "Quarry/Monitors/MonitorsViewModel.h"
#include "Quarry/Settings/EmailCaptureController.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Monitor/MonitorEmailDelivery.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Mail/LeadMailRoad.h"
#include "QuarryEngine/Mail/MailSettingsStore.h"
#include "QuarryEngine/Reply/EmailService.h"

namespace quarry {

namespace {

QString editorText(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string editorTrimmed(std::string_view s) {
    return Text::trimWhitespaceAndNewlines(s);
}

// Each option carries the raw value, which the matching setter reads back through enumFromRaw, and
// the label, which is for display alone.
template <class E, class Label> QVariantList editorOptions(Label label) {
    QVariantList options;
    for (E value : allCases<E>())
        options.push_back(QVariantMap{{"value", editorText(rawValue(value))},
                                      {"label", editorText(label(value))}});
    return options;
}

} // namespace

// The later initialisers read monitor_ and original_, so those two must stay declared ahead of the
// members derived from them. A monitor that already has operators opens in custom mode with the
// advanced section open; one without them opens in auto mode with it closed.
MonitorEditorModel::MonitorEditorModel(MonitorsViewModel* monitors, std::optional<Monitor> monitor,
                                       MonitorEditorServices services, std::function<void()> close,
                                       QObject* parent)
    : QObject(parent), monitors_(monitors), monitor_(std::move(monitor)),
      services_(std::move(services)), close_(std::move(close)), prompt_(new PendingPrompt(this)),
      original_(monitor_ ? MonitorEditorDraft::from(*monitor_) : MonitorEditorDraft::newMonitor()),
      draft_(original_), refineOpen_(original_.hasRefinements()),
      advancedOpen_(original_.hasOperators()), editingName_(!monitor_),
      operatorsAuto_(!original_.hasOperators()) {
    // emailCapture() and hunt() dereference these pointers with no further check, so both
    // controllers must also outlive the editor.
    Q_ASSERT_X(services_.emailCapture && services_.hunt, "MonitorEditorModel",
               "the app's controllers are handed in");
    // The absent services are filled in once here, so that the other methods can call them without
    // testing for an empty function. The defaults below read the environment from `monitors`,
    // which therefore must not be null when they are needed.
    if (!services_.confirmer) services_.confirmer = prompt_->confirmer();
    compileTimer_ = services_.makeTimer ? services_.makeTimer() : DebounceTimer::make();
    if (!services_.emailEnabled)
        services_.emailEnabled = [environment = monitors->environment()] {
            return EmailConfig::isEnabled(environment);
        };
    if (!services_.mailServerRecipient)
        services_.mailServerRecipient = [environment = monitors->environment()] {
            return LeadMailRoad::serverRecipient(LeadMailRoad::Environment::current(environment),
                                                 MailSettingsStore::production(environment));
        };
    // The default close holds a guarded pointer, because the monitors model may be destroyed
    // before the editor.
    if (!close_)
        close_ = [guard = QPointer<MonitorsViewModel>(monitors)] {
            if (guard) guard->editor().closeEditor();
        };
    // sendingTo and showRunAllDay are read from these two controllers but announce changes through
    // stateChanged, so without the two connections the view would keep showing old values.
    connect(&emailCapture(), &EmailCaptureController::capturedEmailChanged, this,
            &MonitorEditorModel::stateChanged);
    connect(&hunt(), &BackgroundHuntController::isEnabledChanged, this,
            &MonitorEditorModel::stateChanged);
}

EmailCaptureController& MonitorEditorModel::emailCapture() const {
    return *services_.emailCapture;
}

BackgroundHuntController& MonitorEditorModel::hunt() const {
    return *services_.hunt;
}

// ---- labels ---------------------------------------------------------------------------------

std::string MonitorEditorModel::scheduleLabel(MonitorScheduleKind kind) {
    return MonitorSidebar::scheduleLabel(kind);
}

std::optional<std::string> MonitorEditorModel::scheduleCaption(MonitorScheduleKind kind) {
    if (rawValue(kind) == "manual") return "Agent runtime ~5\u201310 min";
    return std::nullopt;
}

std::string MonitorEditorModel::deliveryLabel(MonitorEmailDelivery delivery) {
    return std::string(label(delivery));
}

std::string MonitorEditorModel::tweetTypeLabel(TweetType type) {
    switch (type) {
    case TweetType::original:
        return "Original only";
    case TweetType::withReplies:
        return "+ replies";
    case TweetType::all:
        return "Everything";
    }
    // Reached only by a value outside the three enumerators. With no default case, a compiler can
    // warn when a new enumerator is left out.
    return {};
}

QVariantList MonitorEditorModel::scheduleOptions() {
    QVariantList options;
    for (auto kind : allCases<MonitorScheduleKind>()) {
        QVariantMap option{{"value", editorText(rawValue(kind))},
                           {"label", editorText(scheduleLabel(kind))}};
        // The caption key is missing, not empty, for a schedule without one, so a view has to
        // allow for its absence.
        if (auto caption = scheduleCaption(kind)) option.insert("caption", editorText(*caption));
        options.push_back(option);
    }
    return options;
}

QVariantList MonitorEditorModel::deliveryOptions() {
    return editorOptions<MonitorEmailDelivery>(&deliveryLabel);
}

QVariantList MonitorEditorModel::tweetTypeOptions() {
    return editorOptions<TweetType>(&tweetTypeLabel);
}

// The breadthOptions entries come back through setBreadthLabel, so they must remain labels that
// breadthFromSegmentLabel knows; an unknown one would select balanced.
QVariantMap MonitorEditorModel::texts() {
    return {
        {"namePlaceholder", "Name this monitor"},
        {"renameTooltip", "Rename monitor"},
        {"cancel", "Cancel"},
        {"findTitle", "Find"},
        {"findPlaceholder", "e.g. founders who can't find buyers on X \u2014 we build the "
                            "advanced search for you."},
        {"matchTitle", "Match"},
        {"runTitle", "Run"},
        {"breadthOptions", QStringList{"Tight", "Balanced", "Broad"}},
        {"notifyLabel", "Notify when scheduled runs find new posts"},
        {"deliveryQuestion", "How do you want to hear about leads?"},
        {"captureCaption", "New leads, straight to your inbox \u2014 reply from your phone."},
        {"emailPlaceholder", "you@company.com"},
        {"runAllDayNote", "Runs only while Quarry is open."},
        {"runAllDay", "Run 24/7"},
        {"refineTitle", "Refine (optional)"},
        {"languageTitle", "Language"},
        {"tweetTypeTitle", "Post type"},
        {"minLikesTitle", "Min likes"},
        {"minRepostsTitle", "Min reposts"},
        {"minRepliesTitle", "Min replies"},
        {"minViewsTitle", "Min views"},
        {"excludeWordsTitle", "Exclude words"},
        {"advancedTitle", "Advanced search"},
        {"resetToAuto", "Reset to auto"},
        {"operatorsPlaceholder",
         "e.g. (\"x search\" OR \"advanced search\") (broken OR \"how to\") lang:en -is:retweet"},
        {"deleteMonitor", "Delete monitor"},
    };
}

// ---- derived values ---------------------------------------------------------------------------

bool MonitorEditorModel::hasRequiredFields() const {
    return !editorTrimmed(draft_.name).empty() && !editorTrimmed(draft_.find).empty();
}

bool MonitorEditorModel::canSave() const {
    // A new monitor needs no difference from its defaults beyond the two required fields, while a
    // saved one must differ from the copy it opened with. Changing a saved name from "A" to "AB"
    // and back to "A" therefore disables Save again.
    return hasRequiredFields() && (isNew() || draft_ != original_);
}

QString MonitorEditorModel::saveBlockedReason() const {
    // Also empty during a save, when the button waits for the outcome and not for the user.
    if (saving_ || canSave()) return {};
    const bool named = !editorTrimmed(draft_.name).empty();
    const bool found = !editorTrimmed(draft_.find).empty();
    const QString action = isNew() ? QStringLiteral("create") : QStringLiteral("save");
    if (!named && !found)
        return QStringLiteral("Type the monitor's name at the top and fill in Find to ") + action +
               QStringLiteral(" it.");
    if (!named)
        return QStringLiteral("Type the monitor's name at the top to ") + action +
               QStringLiteral(" it.");
    if (!found) return QStringLiteral("Fill in Find to ") + action + QStringLiteral(" it.");
    // A saved monitor left as it was: Save waits for a change, which needs no words.
    return {};
}

std::string MonitorEditorModel::deleteMessage() const {
    return "\u201c" + draft_.name +
           "\u201d and its caught posts will be removed. This can't be undone.";
}

QString MonitorEditorModel::primaryTitle() const {
    return isNew() ? QStringLiteral("Create") : QStringLiteral("Save");
}
QString MonitorEditorModel::liveLabel() const {
    return draft_.live ? QStringLiteral("Active") : QStringLiteral("Inactive");
}
QString MonitorEditorModel::statusCaption() const {
    // Drafting comes before the mode: if the user types a query while a request is under way, the
    // caption speaks of writing until the answer arrives, and only then of a custom query.
    if (compiling()) return QStringLiteral("Writing the search\u2026");
    if (operatorsAuto_) return QStringLiteral("Written from your Find \u2014 edit to customize.");
    return QStringLiteral("Your custom query.");
}
bool MonitorEditorModel::showReset() const {
    return !operatorsAuto_ && !compiling();
}
bool MonitorEditorModel::showNotify() const {
    return draft_.schedule != MonitorScheduleKind::manual;
}
bool MonitorEditorModel::showDelivery() const {
    // Lead e-mails go out through the service or, without one, the user's own mail server.
    return showNotify() && (services_.emailEnabled() || services_.mailServerRecipient());
}
bool MonitorEditorModel::showAddressBlock() const {
    return rawValue(draft_.emailDelivery) != "off";
}
QString MonitorEditorModel::sendingTo() const {
    // The mail server's recipient takes precedence over the captured address, in line with
    // captureEmailIfNeeded(), which submits nothing when there is such a recipient.
    if (const auto server = services_.mailServerRecipient())
        return editorText("Sending to " + *server + ".");
    const auto& captured = emailCapture().capturedEmail();
    return captured ? editorText("Sending to " + *captured + ".") : QString();
}
bool MonitorEditorModel::showRunAllDay() const {
    return !hunt().isEnabled();
}
QString MonitorEditorModel::errorText() const {
    return optionalText(error_);
}

// ---- the draft ------------------------------------------------------------------------------

void MonitorEditorModel::editDraft(const std::function<void(MonitorEditorDraft&)>& edit) {
    // The edit works on a copy, so draft_ holds the old values until the whole edit is done and
    // several fields can change under one publish.
    MonitorEditorDraft next = draft_;
    edit(next);
    publish(this, draft_, std::move(next), &MonitorEditorModel::draftChanged);
}

QString MonitorEditorModel::name() const {
    return editorText(draft_.name);
}
void MonitorEditorModel::setName(const QString& text) {
    editDraft([&](MonitorEditorDraft& d) { d.name = text.toStdString(); });
}
QString MonitorEditorModel::find() const {
    return editorText(draft_.find);
}
void MonitorEditorModel::setFind(const QString& text) {
    const auto before = draft_.find;
    editDraft([&](MonitorEditorDraft& d) { d.find = text.toStdString(); });
    // Writing back the same text starts no new pause and no drafting request.
    if (draft_.find != before) scheduleOperatorCompile();
}
QString MonitorEditorModel::operators() const {
    return editorText(draft_.operators);
}
void MonitorEditorModel::setOperators(const QString& text) {
    // A field that echoes the query just written for it must not count as the user's typing;
    // without this return the echo would end auto mode.
    if (text.toStdString() == draft_.operators) return;
    editDraft([&](MonitorEditorDraft& d) { d.operators = text.toStdString(); });
    setOperatorsAuto(false);
    // Only a pause still running can be stopped here. A request already sent goes on, and its
    // answer is left out of the draft because auto mode is now off.
    compileTimer_->cancel();
}
QString MonitorEditorModel::language() const {
    return editorText(draft_.language);
}
void MonitorEditorModel::setLanguage(const QString& text) {
    editDraft([&](MonitorEditorDraft& d) { d.language = text.toStdString(); });
}
QString MonitorEditorModel::tweetType() const {
    return editorText(rawValue(draft_.tweetType));
}
void MonitorEditorModel::setTweetType(const QString& raw) {
    // An unknown raw value leaves the draft as it is, unlike setBreadthLabel, which falls back to
    // balanced.
    if (auto type = enumFromRaw<TweetType>(raw.toStdString()))
        editDraft([&](MonitorEditorDraft& d) { d.tweetType = *type; });
}
QString MonitorEditorModel::minLikes() const {
    return editorText(draft_.minLikes);
}
void MonitorEditorModel::setMinLikes(const QString& text) {
    // The four minimums are kept as typed text; no number is parsed or refused here.
    editDraft([&](MonitorEditorDraft& d) { d.minLikes = text.toStdString(); });
}
QString MonitorEditorModel::minReposts() const {
    return editorText(draft_.minReposts);
}
void MonitorEditorModel::setMinReposts(const QString& text) {
    editDraft([&](MonitorEditorDraft& d) { d.minReposts = text.toStdString(); });
}
QString MonitorEditorModel::minReplies() const {
    return editorText(draft_.minReplies);
}
void MonitorEditorModel::setMinReplies(const QString& text) {
    editDraft([&](MonitorEditorDraft& d) { d.minReplies = text.toStdString(); });
}
QString MonitorEditorModel::minViews() const {
    return editorText(draft_.minViews);
}
void MonitorEditorModel::setMinViews(const QString& text) {
    editDraft([&](MonitorEditorDraft& d) { d.minViews = text.toStdString(); });
}
QString MonitorEditorModel::excludeWords() const {
    return editorText(draft_.excludeWords);
}
void MonitorEditorModel::setExcludeWords(const QString& text) {
    // Words filled in by applyDrafted may be echoed by the field. Returning here keeps
    // excludeTouched_ for real edits, since once it is set, drafted words no longer fill the
    // field.
    if (text.toStdString() == draft_.excludeWords) return;
    excludeTouched_ = true;
    editDraft([&](MonitorEditorDraft& d) {
        d.excludeWords = text.toStdString();
        // A search written from Find keeps the field's words: a word taken out leaves the query.
        if (!operatorsAuto_ || d.operators.empty()) return;
        // autoExclusions_ lists what the query excludes now and `wanted` what it should exclude.
        // If it holds hiring and jobs and the field is cut down to hiring, the query is rebuilt
        // from the first list to the second, and hiring alone is remembered for the next edit.
        auto wanted = MonitorEditorDraft::excludeWordList(d.excludeWords);
        d.operators = MonitorEditorDraft::withExclusions(d.operators, autoExclusions_, wanted);
        autoExclusions_ = std::move(wanted);
    });
}

void MonitorEditorModel::applyDrafted(const MonitorDraft& drafted) {
    editDraft([&](MonitorEditorDraft& d) {
        const auto& carried = drafted.filters.excludeWords;
        // A new monitor shows the words the written search excludes, where they can be removed;
        // once the user has typed there, the search follows the field instead.
        if (isNew() && !excludeTouched_) {
            d.excludeWords = MonitorEditorDraft::excludeWordText(carried);
            d.operators = drafted.operators;
            autoExclusions_ = carried;
            return;
        }
        // For a new monitor whose field was edited, the user's words replace the drafted ones:
        // with hiring carried by the answer and jobs in the field, the query goes from hiring to
        // jobs and autoExclusions_ ends as jobs. A saved monitor takes the drafted query
        // unchanged, keeps its field and remembers no exclusions.
        auto wanted = MonitorEditorDraft::excludeWordList(d.excludeWords);
        d.operators = isNew()
                          ? MonitorEditorDraft::withExclusions(drafted.operators, carried, wanted)
                          : drafted.operators;
        autoExclusions_ = isNew() ? std::move(wanted) : std::vector<std::string>{};
    });
}
QString MonitorEditorModel::schedule() const {
    return editorText(rawValue(draft_.schedule));
}
void MonitorEditorModel::setSchedule(const QString& raw) {
    if (auto kind = enumFromRaw<MonitorScheduleKind>(raw.toStdString()))
        editDraft([&](MonitorEditorDraft& d) { d.schedule = *kind; });
}
void MonitorEditorModel::setNotify(bool on) {
    editDraft([&](MonitorEditorDraft& d) { d.notify = on; });
}
QString MonitorEditorModel::emailDelivery() const {
    return editorText(rawValue(draft_.emailDelivery));
}
void MonitorEditorModel::setEmailDelivery(const QString& raw) {
    if (auto delivery = enumFromRaw<MonitorEmailDelivery>(raw.toStdString()))
        editDraft([&](MonitorEditorDraft& d) { d.emailDelivery = *delivery; });
}
void MonitorEditorModel::setLive(bool on) {
    editDraft([&](MonitorEditorDraft& d) { d.live = on; });
}
QString MonitorEditorModel::breadthLabel() const {
    return editorText(displayLabel(draft_.breadth));
}
void MonitorEditorModel::setBreadthLabel(const QString& label) {
    const auto breadth =
        breadthFromSegmentLabel(label.toStdString()).value_or(MonitorDraftBreadth::balanced);
    // Pressing the segment already chosen stops here, so it does not cost the user a custom query.
    if (breadth == draft_.breadth) return;
    editDraft([&](MonitorEditorDraft& d) { d.breadth = breadth; });
    // A new match always rewrites the search, a custom query included.
    compileTimer_->cancel();
    // Auto mode has to be on before compiling, because a cached answer is applied within the call
    // and only in that mode. The new breadth must be in the draft by then too, as
    // compileOperators() reads it from there.
    setOperatorsAuto(true);
    compileOperators();
}

void MonitorEditorModel::setCaptureEmailText(const QString& text) {
    // The address typed here is not part of the draft, so on its own it neither enables Save for a
    // saved monitor nor brings up the discard question.
    publish(this, captureEmailText_, text, &MonitorEditorModel::stateChanged);
}
void MonitorEditorModel::setRefineOpen(bool open) {
    publish(this, refineOpen_, open, &MonitorEditorModel::stateChanged);
}
void MonitorEditorModel::setAdvancedOpen(bool open) {
    publish(this, advancedOpen_, open, &MonitorEditorModel::stateChanged);
}
void MonitorEditorModel::setOperatorsAuto(bool on) {
    publish(this, operatorsAuto_, on, &MonitorEditorModel::stateChanged);
}
void MonitorEditorModel::setError(std::optional<std::string> message) {
    publish(this, error_, std::move(message), &MonitorEditorModel::stateChanged);
}

void MonitorEditorModel::rename() {
    // The state changes before the focus request, so that a view which shows the field by
    // editingName has it in place when the signal arrives.
    publish(this, editingName_, true, &MonitorEditorModel::stateChanged);
    Q_EMIT nameFocusRequested();
}

void MonitorEditorModel::finishRename() {
    publish(this, editingName_, false, &MonitorEditorModel::stateChanged);
}

// ---- writing the search ---------------------------------------------------------------------

void MonitorEditorModel::scheduleOperatorCompile() {
    // Each edit starts the pause anew: with edits at 0, 200 and 400 ms, the search is written at
    // 850 ms, once. Cancelling ahead of the checks also drops a pause left over from a Find that
    // has since been emptied.
    compileTimer_->cancel();
    if (!operatorsAuto_) return;
    // With nothing to write from, the query goes at once, so that the old Find's search does not
    // stay behind.
    if (editorTrimmed(draft_.find).empty()) {
        editDraft([](MonitorEditorDraft& d) { d.operators.clear(); });
        return;
    }
    compileTimer_->start(compileDelayMs, [this] { compileOperators(); });
}

void MonitorEditorModel::resetToAuto() {
    setOperatorsAuto(true);
    compileOperators();
}

// `finished` may run before this call returns, when Find is empty, the monitors model is gone or
// the answer is cached; otherwise it runs from the drafting callback.
void MonitorEditorModel::compileOperators(std::function<void()> finished) {
    // Refers to `finished` in place, so it may be used only before the request below moves that
    // function away.
    const auto done = [&finished] {
        if (finished) finished();
    };
    // The trimmed text serves as cache key, request and later comparison, so a trailing space
    // typed meanwhile does not make the answer stale.
    const std::string find = editorTrimmed(draft_.find);
    if (find.empty() || !monitors_) return done();
    const MonitorDraftBreadth breadth = draft_.breadth;
    if (auto cached = monitors_->drafting().cachedDraftVariant(find, breadth)) {
        if (operatorsAuto_) applyDrafted(*cached);
        return done();
    }
    // A count and not a flag, because a changed Find or breadth can start a second request while
    // the first is running. Going from 1 to 2 and back to 1 signals nothing; the view hears of the
    // first start and the last end.
    ++compiling_;
    if (compiling_ == 1) Q_EMIT stateChanged();
    monitors_->drafting().fastDraft(
        find, breadth,
        [guard = QPointer<MonitorEditorModel>(this), monitors = monitors_, find, breadth,
         finished = std::move(finished)](MonitorDraftResult result) {
            const bool drafted = result.success && result.draft;
            // The answer is kept for everyone, whether or not this drawer is still
            // there.
            if (drafted && monitors) {
                monitors->drafting().storeDraftVariant(*result.draft, find, breadth);
                monitors->drafting().prefetchDraftVariants(find);
            }
            // Nothing below may run without the editor: save() passes a `finished` that holds a
            // bare `this`.
            if (!guard) return;
            // Counted down for failed answers as well; otherwise the caption would stay on writing
            // and a released editor would never be deleted.
            if (--guard->compiling_ == 0) Q_EMIT guard->stateChanged();
            // An answer for a Find or a breadth that has changed since is dropped.
            if (drafted && guard->operatorsAuto_ && editorTrimmed(guard->draft_.find) == find &&
                guard->draft_.breadth == breadth)
                guard->applyDrafted(*result.draft);
            // Comes after the answer is applied, so that a waiting save includes the new query. It
            // runs for a failed or dropped answer too, and the save then goes ahead with the query
            // the draft has.
            if (finished) finished();
            // The request may have been what held back a release(). `guard` is still valid even if
            // `finished` closed the drawer, because deletion waits for the event loop.
            guard->deleteWhenIdle();
        });
}

// ---- saving, closing, deleting --------------------------------------------------------------

void MonitorEditorModel::save() {
    if (!canSave() || saving_ || !monitors_) return;
    // Set before any drafting starts: it turns away a second press and keeps a released editor
    // alive until finishSave() has run.
    saving_ = true;
    setError(std::nullopt);
    Q_EMIT stateChanged();
    if (operatorsAuto_ && editorTrimmed(draft_.operators).empty() &&
        !editorTrimmed(draft_.find).empty()) {
        // If Create is pressed 200 ms after the last edit of Find, the pause is still running. It
        // is cut short and the search drafted now, which avoids a second request.
        compileTimer_->cancel();
        compileOperators([this] { finishSave(); });
        return;
    }
    finishSave();
}

void MonitorEditorModel::finishSave() {
    captureEmailIfNeeded();
    MonitorEditOutcome outcome;
    if (monitors_)
        outcome = monitor_ ? monitors_->editor().update(*monitor_, draft_)
                           : monitors_->editor().create(draft_);
    // Cleared before close(), which can lead to release(), and its idle check would otherwise find
    // the save still under way.
    saving_ = false;
    Q_EMIT stateChanged();
    // On failure the drawer stays open with the draft untouched, so the user can read the message
    // and try again.
    if (outcome.succeeded())
        close();
    else
        setError(outcome.failure);
    // Makes up for a release() that arrived during the save. If close() has already scheduled the
    // deletion, a second deleteLater() does no harm.
    deleteWhenIdle();
}

void MonitorEditorModel::captureEmailIfNeeded() {
    if (draft_.emailDelivery == MonitorEmailDelivery::off) return;
    // An address already captured, or a mail server with its own recipient, makes the typed one
    // unnecessary.
    if (emailCapture().capturedEmail() || services_.mailServerRecipient()) return;
    const auto address = editorTrimmed(captureEmailText_.toStdString());
    // A missing address does not stop the save; the monitor keeps the chosen delivery and nothing
    // is submitted.
    if (address.empty()) return;
    emailCapture().submit(editorText(address));
}

void MonitorEditorModel::cancel() {
    if (!hasTypedChanges()) {
        close();
        return;
    }
    // What was typed is not thrown away without a word.
    services_.confirmer(ConfirmPrompt{"Discard your changes?",
                                      "What you typed in this monitor is not saved yet.", "Discard",
                                      "Keep editing", true},
                        [guard = QPointer<MonitorEditorModel>(this)](bool discard) {
                            // The answer can come after the editor has been deleted, hence the
                            // guard. Declining leaves the draft and the drawer as they were.
                            if (guard && discard) guard->close();
                        });
}

bool MonitorEditorModel::hasTypedChanges() const {
    return draft_ != original_;
}

void MonitorEditorModel::requestDelete() {
    // A new monitor has nothing stored to delete.
    if (!monitor_) return;
    services_.confirmer(
        ConfirmPrompt{"Delete this monitor?", deleteMessage(), "Delete", "Cancel", true},
        [guard = QPointer<MonitorEditorModel>(this)](bool confirmed) {
            if (!guard || !confirmed || !guard->monitors_) return;
            // Deletes the monitor as it was opened; unsaved edits affect only the name quoted in
            // the prompt. The guard remains usable afterwards even if the deletion closes the
            // drawer, since a released editor goes through deleteLater().
            const auto outcome = guard->monitors_->editor().deleteMonitor(*guard->monitor_);
            if (outcome.succeeded())
                guard->close();
            else
                guard->setError(outcome.failure);
        });
}

void MonitorEditorModel::runAllDay() {
    // The button's visibility is not set here; it follows from the controller's isEnabledChanged
    // signal, passed on as stateChanged.
    hunt().enable();
}

void MonitorEditorModel::close() {
    // After release() the drawer may already show another monitor. A save that finishes late for
    // the first one would otherwise close the second one's editor.
    if (!released_ && close_) close_();
}

void MonitorEditorModel::release() {
    released_ = true;
    // A pause left running would start a drafting request for a drawer that is gone and put off
    // the deletion until its answer.
    compileTimer_->cancel();
    deleteWhenIdle();
}

void MonitorEditorModel::deleteWhenIdle() {
    // Called from release(), from the end of a save and from the end of each drafting request, so
    // whichever comes last deletes the model. It has to be deleteLater(), because the callers are
    // still running inside this object.
    if (released_ && !saving_ && compiling_ == 0) deleteLater();
}

} // namespace quarry
