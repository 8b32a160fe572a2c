#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

#include "Quarry/Monitors/MonitorEditorDraft.h"
#include "Quarry/Monitors/MonitorFeedListModel.h"
#include "Quarry/Monitors/MonitorsSnapshot.h"
#include "Quarry/Platform/Clock.h"
#include "QuarryCore/Grok/GrokHealthSnapshot.h"
#include "QuarryCore/Grok/GrokHealthStatus.h"
#include "QuarryCore/Monitor/MonitorDraftResult.h"
#include "QuarryCore/Monitor/MonitorMutationResult.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

class GrokHealthController;
class LeadNotifier;
class StoreReloadObserver;

// The Monitors screen's state at construction.
struct MonitorsStart {
    bool showCreate = false;
    bool editFirstMonitor = false;
    bool isRunning = false;
    // A failed run's error to show from the start (a fixture's; a live screen starts with none).
    std::optional<ErrorEnvelope> lastRunError;
};

// What the Monitors screen model uses beside the backend; an absent entry is the app's own.
struct MonitorsServices {
    std::shared_ptr<Clock> clock;
    // The app's notifier. Absent: one of the model's own, over the desktop's notification
    // centre as the backend's environment finds it.
    LeadNotifier* notifier = nullptr;
    // The automatic error report of a failed run (the app's support controller). Absent: none
    // is sent.
    std::function<void(const QString& code, const QString& component, const QString& message)>
        reportError;
    // Refreshes the app's Grok health controller, with the status a load read when it has one;
    // absent: nothing to refresh (see MonitorsViewModel::followGrokHealth).
    std::function<void(const std::optional<GrokHealthStatus>&)> refreshGrokHealth;
    // What the backend knows of Grok's health, read before a reply prewarm. Absent: the backend's.
    std::function<GrokHealthSnapshot()> grokHealthSnapshot;
};

// What an editor save or delete came to: nothing when it went through, else the message the
// editor keeps showing while it stays open.
struct [[nodiscard]] MonitorEditOutcome {
    std::optional<std::string> failure;
    bool succeeded() const { return !failure; }
};

// The Monitors screen's model: the snapshot it shows, the selection, the editor and run state,
// and the screen's operations over the backend. Lives on the main thread; loads, feed rows and
// runs go to worker threads and their results come back in order.
class MonitorsViewModel : public QObject {
    Q_OBJECT
    // Empty: all monitors.
    Q_PROPERTY(QString selectedMonitorId READ selectedMonitorIdText WRITE setSelectedMonitorIdText
                   NOTIFY selectedMonitorIdChanged)
    Q_PROPERTY(bool showCreate READ showCreate WRITE setShowCreate NOTIFY showCreateChanged)
    // Empty: the editor is not open on a saved monitor.
    Q_PROPERTY(QString editingMonitorId READ editingMonitorIdText NOTIFY editingMonitorChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString feedMatch READ feedMatchName WRITE setFeedMatchName NOTIFY feedMatchChanged)
    Q_PROPERTY(QString feedSort READ feedSortName WRITE setFeedSortName NOTIFY feedSortChanged)
    // The visible feed's rows.
    Q_PROPERTY(QObject* feed READ feedModel CONSTANT)
    // What a run is named: the selected monitor's name, or "All Monitors".
    Q_PROPERTY(QString runLabel READ runLabelText NOTIFY runLabelChanged)
    Q_PROPERTY(QString runCurrentStep READ runCurrentStep NOTIFY runActivityChanged)
    Q_PROPERTY(QString runThoughts READ runThoughts NOTIFY runActivityChanged)
    Q_PROPERTY(int runSearchCount READ runSearchCount NOTIFY runActivityChanged)
    Q_PROPERTY(int runPostsRead READ runPostsRead NOTIFY runActivityChanged)
    // The snapshot's parts and the run state as their records' fields by name.
    Q_PROPERTY(QVariant monitors READ monitorsValue NOTIFY snapshotChanged)
    Q_PROPERTY(QVariant runs READ runsValue NOTIFY snapshotChanged)
    Q_PROPERTY(QVariant unseen READ unseenValue NOTIFY countsChanged)
    Q_PROPERTY(QVariant grokHealth READ grokHealthValue NOTIFY snapshotChanged)
    Q_PROPERTY(QString snapshotError READ snapshotError NOTIFY snapshotChanged)
    Q_PROPERTY(QVariant runActivity READ runActivityValue NOTIFY runActivityChanged)
    Q_PROPERTY(QVariant lastRunError READ lastRunErrorValue NOTIFY lastRunErrorChanged)
    // Why the latest feed row action did not save (its row shows what the store holds again);
    // empty when it saved.
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY actionErrorChanged)
    // The words typed over the feed; the feed follows them once the typing pauses.
    Q_PROPERTY(QString searchText READ searchTextValue WRITE setSearchText NOTIFY searchTextChanged)

public:
    // Shows the snapshot as it is and never touches the backend or the store.
    struct Fixture {
        MonitorsSnapshot snapshot;
    };
    // Loads from the backend and follows the store's changes.
    struct Live {};
    using Source = std::variant<Fixture, Live>;

    using Start = MonitorsStart;
    using Services = MonitorsServices;

    static constexpr const char* allMonitorsLabel = "All Monitors";
    static constexpr const char* runModel = "grok-build";
    // The step a run shows while it waits for a run of the same monitor by another process
    // (a background pass, quarryctl) to end, instead of starting a second one.
    static constexpr const char* runElsewhereDetail = "Already running in another process";
    // The code of a run that was stopped before its end, and what the screen says when the
    // user stopped it.
    static constexpr const char* cancelledCode = "RUN_CANCELLED";
    static constexpr const char* stoppedMessage = "You stopped the run. Nothing after that point "
                                                  "was searched or judged.";

    // How long the typing must pause before the feed follows the words.
    static constexpr std::chrono::milliseconds searchPause{350};

    MonitorsViewModel(Source source, QuarryBackend backend, Start start = {},
                      Services services = {}, QObject* parent = nullptr);
    ~MonitorsViewModel() override;

    bool isFixture() const { return std::holds_alternative<Fixture>(source_); }
    const MonitorsSnapshot& snapshot() const { return snapshot_; }

    const std::optional<std::string>& selectedMonitorId() const { return selectedMonitorId_; }
    void setSelectedMonitorId(std::optional<std::string> id);
    // The snapshot's monitor with the selected id, if any.
    const Monitor* selectedMonitor() const;
    bool showCreate() const { return showCreate_; }
    void setShowCreate(bool show);
    const std::optional<Monitor>& editingMonitor() const { return editingMonitor_; }
    void setEditingMonitor(std::optional<Monitor> monitor);
    bool isRunning() const { return isRunning_; }
    const std::vector<RunActivityEvent>& runActivity() const { return runActivity_; }
    const std::optional<ErrorEnvelope>& lastRunError() const { return lastRunError_; }
    MonitorFeedMatch feedMatch() const { return feedMatch_; }
    MonitorFeedSort feedSort() const { return feedSort_; }
    // Each reloads the snapshot when it changes the value.
    void setFeedMatch(MonitorFeedMatch match);
    void setFeedSort(MonitorFeedSort sort);

    // The words typed; the feed follows them `searchPause` after the last change.
    QString searchTextValue() const { return searchTyped_; }
    void setSearchText(const QString& text);
    // Empties the words, and the feed shows every post again at once.
    Q_INVOKABLE void clearSearch();
    // The words the feed shown is narrowed to (trimmed), if any.
    const std::optional<std::string>& appliedSearch() const { return appliedSearch_; }
    // How many posts of the feed hold the words applied, once counted; absent without words.
    std::optional<std::int64_t> searchCount() const;

    // A fixture's feed, narrowed to the posts the selected monitor caught (and holding the
    // words applied), in feed order.
    std::vector<MonitorFeedItem> visibleFeedItems() const;
    // The ids of the feed shown, in its order.
    std::vector<std::string> visibleFeedIds() const;
    // The posts of the feed of all monitors.
    std::int64_t feedCount() const;
    // False until a live model's first load has come back.
    bool hasLoaded() const { return loaded_; }
    MonitorFeedListModel* feedModel() const { return feed_; }
    // The monitor's run that finished last (or started last, while running); of two at the same
    // time, the one nearer the front of the snapshot's runs.
    std::optional<MonitorRun> latestRun(const std::string& monitorId) const;
    std::string runLabel() const;

    // Loads the whole snapshot again on a worker (live only) and prunes a selection that is gone.
    Q_INVOKABLE void reload();
    // Another screen of this app wrote the store: reloads once the quiet period has passed.
    void scheduleReload();
    // Loads on a worker and shows the result as row differences.
    void reloadInBackground();
    // Another process changed the store: asks it on a worker what moved since the revision shown
    // and reads only that again (the whole snapshot when it cannot tell).
    void followStoreChange();
    // A load on a worker has not come back yet.
    bool isLoading() const { return loading_; }
    // Call when the app's Grok health controller has refreshed: reloads, without refreshing the
    // controller again.
    Q_INVOKABLE void grokHealthRefreshed();
    // Keeps the snapshot and the controller in step both ways: a refresh of the controller is
    // followed by one load, and a load for any other cause by one refresh of the controller.
    void followGrokHealth(GrokHealthController& controller);

    // Runs the selected monitor, or every monitor, one after another on a worker; returns at
    // once. `force` lets the runs past the Grok health gate.
    Q_INVOKABLE void runNow(bool force);
    // Cancels the runs under way as a signal does (their Grok processes are stopped and each
    // run is saved cancelled); the runs not started yet are skipped. Returns at once.
    Q_INVOKABLE void stopRun();
    // Whether a Stop was asked for the runs under way.
    bool isStopping() const { return stopping_; }
    // Appends one event of the current run. Main thread.
    void appendActivity(RunActivityEvent event);

    // Opens the editor on the saved monitor with the id, or on a new monitor for an empty id.
    Q_INVOKABLE void openEditor(const QString& monitorId);
    // Closes the editor, saving nothing.
    Q_INVOKABLE void closeEditor();

    // The editor's operations: each reloads, and closes the editor only when the store took the
    // change; otherwise the editor stays open on the failure's message.
    MonitorEditOutcome create(const MonitorEditorDraft& draft);
    // `monitor` is the monitor as the editor opened it: only what changed since is written.
    MonitorEditOutcome update(const Monitor& monitor, const MonitorEditorDraft& draft);
    MonitorEditOutcome deleteMonitor(const Monitor& monitor);

    // ---- fast drafting ------------------------------------------------------------------------

    using DraftDone = std::function<void(MonitorDraftResult)>;
    static constexpr const char* fixtureDraftMessage =
        "Fast monitor draft is unavailable in fixture mode.";
    // The description as the variant cache keys it: trimmed of white space and line breaks,
    // then lower-cased.
    static std::string normalisedDescription(std::string_view description);
    // Drafts the description, exactly as given, at the breadth on a worker; `done` runs on the
    // main thread later, also after this model is gone. Neither reads nor fills the cache.
    void fastDraft(const std::string& description, MonitorDraftBreadth breadth, DraftDone done);
    std::optional<MonitorDraft> cachedDraftVariant(std::string_view description,
                                                   MonitorDraftBreadth breadth) const;
    void storeDraftVariant(MonitorDraft draft, std::string_view description,
                           MonitorDraftBreadth breadth);
    // Drafts the breadths not yet cached for the description, one after another, in the
    // background; failures leave a breadth uncached. Returns at once.
    void prefetchDraftVariants(const std::string& description);
    // Saves the monitor on a worker, then (on the main thread) selects it and runs it; `done`
    // gets the result there, none for a fixture, which saves nothing.
    void createAndRun(const MonitorCreateRequest& request,
                      std::function<void(std::optional<MonitorMutationResult>)> done);
    // Warms a Grok worker for reply drafting, unless Grok's circuit is open. Returns at once.
    Q_INVOKABLE void prewarmReply();

    // A feed row's actions (live only; a fixture stays as it is). Each shows its mark in the row
    // at once and writes it on a worker; the stored post then patches its row and the unseen
    // counts, and a refused write puts the row back as it was and says why in `actionError`.
    // Nothing is reloaded. The posts marked seen in one turn of the event loop are written
    // together, once the turn is over.
    Q_INVOKABLE void markSeen(const QString& postId);
    // Stars at the current time, also a post already starred.
    Q_INVOKABLE void star(const QString& postId);
    Q_INVOKABLE void hide(const QString& postId);
    // Shows the post hidden last again: its row comes back where it stood at once, and the
    // store unhides it (on failure the row goes again and the action error says so).
    Q_INVOKABLE void undoHide();
    // Forgets the post hidden last: no undo is offered for it any more.
    Q_INVOKABLE void dismissHidden();
    // The id of the post hidden last, while its undo is offered.
    const std::optional<std::string>& lastHiddenId() const { return lastHiddenId_; }
    Q_INVOKABLE void dismissActionError();
    // The environment the screen's backend was handed.
    const QuarryEnvironment& environment() const { return backend_.environment(); }
    // Says in `actionError` why something the user asked of the feed did not happen.
    void showActionError(std::string message);
    const std::optional<std::string>& actionError() const { return actionError_; }
    // Feed row writes started and not yet answered.
    int pendingWrites() const { return pendingWrites_; }
    // Lifts the Grok health pause (live only); the result is not looked at.
    Q_INVOKABLE void resumeGrokHealth();
    // The feed item with that caught post id, if the visible feed holds it.
    std::optional<MonitorFeedItem> feedItem(const std::string& postId) const;
    // Each monitor's name by its id.
    std::map<std::string, std::string> monitorNames() const;
    Clock& clock() const { return *services_.clock; }

    QString selectedMonitorIdText() const;
    void setSelectedMonitorIdText(const QString& id);
    QString editingMonitorIdText() const;
    QString feedMatchName() const;
    void setFeedMatchName(const QString& name);
    QString feedSortName() const;
    void setFeedSortName(const QString& name);
    QString runLabelText() const;
    QString runCurrentStep() const;
    QString runThoughts() const;
    int runSearchCount() const;
    int runPostsRead() const;
    QVariant monitorsValue() const;
    QVariant runsValue() const;
    QVariant unseenValue() const;
    QVariant grokHealthValue() const;
    QString snapshotError() const;
    QVariant runActivityValue() const;
    QVariant lastRunErrorValue() const;
    QString actionErrorText() const;

Q_SIGNALS:
    void snapshotChanged();
    void selectedMonitorIdChanged();
    void showCreateChanged();
    void editingMonitorChanged();
    void isRunningChanged();
    void runActivityChanged();
    void lastRunErrorChanged();
    void feedMatchChanged();
    void feedSortChanged();
    void runLabelChanged();
    // The unseen counts or the number of posts in the feed changed; also with every snapshot.
    void countsChanged();
    void actionErrorChanged();
    void lastHiddenChanged();
    void loadedChanged();
    void searchTextChanged();

private:
    struct RunTask;
    struct PostWrite;
    struct StoreDelta;
    struct LoadKey {
        MonitorFeedMatch match;
        MonitorFeedSort sort;
        std::optional<std::string> selected;
        // The words the feed is narrowed to.
        std::optional<std::string> text;
        bool operator==(const LoadKey&) const = default;
    };
    // A mark of a feed row as the screen shows it before the store has it.
    struct RowMark {
        std::string postId;
        bool CaughtPost::*flag;
        bool shown;
    };
    // A row an action took out of the feed, where it stood.
    struct RemovedRow {
        std::size_t index;
        MonitorFeedItem item;
    };
    enum class ReloadCause { grokHealthRefresh, other };

    LoadKey loadKey() const { return {feedMatch_, feedSort_, selectedMonitorId_, appliedSearch_}; }
    // The words typed become the feed's filter.
    void applySearch();
    // The key of the feed the list shows (a live load's).
    std::optional<LoadKey> shownKey_;
    // Any thread.
    // Which of the feed's first rows a load reads: at most `limit`, and none past the post
    // `through` (the last row shown) when there is one.
    struct FeedRows {
        std::int64_t limit = 0;
        std::optional<CaughtPost> through;
    };
    static MonitorsSnapshot loadFrom(const QuarryBackend& backend, const LoadKey& key,
                                     Timestamp now, const FeedRows& rows);
    static MonitorFeedWindow feedRows(const QuarryBackend& backend, const LoadKey& key,
                                      const FeedRows& rows);
    // The rows a load under `key` reads: the first page; as many as shown in another order of
    // the same posts; under the key shown, the rows shown and room for `moved` new ones above.
    FeedRows rowsToLoad(const LoadKey& key, std::int64_t moved) const;
    static MonitorFeedRequest feedRequest(const LoadKey& key);
    void reloadFor(ReloadCause cause);
    void startLoad(ReloadCause cause);
    void loadFinished();
    void showLoaded(MonitorsSnapshot next, ReloadCause cause);
    void showDelta(StoreDelta delta);
    void afterLoad(ReloadCause cause);
    void setSnapshot(MonitorsSnapshot snapshot);
    // After the snapshot changed: the rows' names, the signals, and a load of every monitor's
    // feed when the selected monitor is gone (`pruned`).
    void announceSnapshot(bool pruned, const std::map<std::string, std::string>& namesBefore);
    void setIsRunning(bool running);
    void finishRun(RunTask& task);
    void markPendingSeen();
    // Shows the marks in their rows; returns the marks that changed a row, with the value each
    // row had.
    std::vector<RowMark> showMarks(const std::vector<RowMark>& marks);
    // Writes on a worker; then patches or, on failure, puts back `shown` and says `failed`.
    void writeMarks(std::vector<RowMark> shown,
                    std::function<PostWrite(const QuarryBackend&)> write, std::string failed,
                    std::optional<RemovedRow> removed = std::nullopt);
    void finishWrite(const std::vector<RowMark>& shown, const std::optional<RemovedRow>& removed,
                     PostWrite& result, const std::string& failed);
    void hideRow(const std::string& postId);
    void setActionError(std::optional<std::string> message);
    LeadNotifier& notifier();
    void prefetchFrom(std::string description, std::size_t next);

    Source source_;
    QuarryBackend backend_;
    Services services_;
    MonitorsSnapshot snapshot_;
    std::optional<std::string> selectedMonitorId_;
    bool showCreate_ = false;
    std::optional<Monitor> editingMonitor_;
    bool isRunning_ = false;
    // Run tasks started and not yet ended: the screen is running while any is.
    int runningTasks_ = 0;
    // What stops each run task under way.
    std::vector<std::shared_ptr<std::stop_source>> runStops_;
    bool stopping_ = false;
    // The post hidden last and where its row stood, for its undo.
    std::optional<std::string> lastHiddenId_;
    std::optional<RemovedRow> lastHiddenRow_;
    std::vector<RunActivityEvent> runActivity_;
    std::optional<ErrorEnvelope> lastRunError_;
    MonitorFeedMatch feedMatch_ = MonitorFeedMatch::strong;
    MonitorFeedSort feedSort_ = MonitorFeedSort::newest;
    MonitorFeedListModel* feed_;
    StoreReloadObserver* observer_ = nullptr;
    // Posts shown unseen since the last mark-seen write.
    std::vector<std::string> pendingSeen_;
    int pendingWrites_ = 0;
    std::optional<std::string> actionError_;
    bool loading_ = false;
    bool loadAgain_ = false;
    ReloadCause againCause_ = ReloadCause::other;
    bool loaded_ = false;
    // Normalised description to the drafted monitors of each breadth; never pruned.
    std::map<std::string, std::map<MonitorDraftBreadth, MonitorDraft>> variantCache_;
    // Set while this model refreshes the Grok health controller, whose refresh would otherwise
    // come back as a reload.
    bool refreshingGrokHealth_ = false;
    QString searchTyped_;
    std::optional<std::string> appliedSearch_;
    QTimer* searchTimer_;
};

} // namespace quarry
