#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

#include "Quarry/Monitors/MonitorDraftingController.h"
#include "Quarry/Monitors/MonitorEditorController.h"
#include "Quarry/Monitors/MonitorEditorDraft.h"
#include "Quarry/Monitors/MonitorFeedListModel.h"
#include "Quarry/Monitors/MonitorRunController.h"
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

// The Monitors screen's model: the snapshot it shows, the selection, the feed's filter and its
// loads; its parts do the rest (the feed's rows and their actions, the runs, the editor, the
// drafting). Lives on the main thread; loads, feed rows and runs go to worker threads and their
// results come back in order.
class MonitorsViewModel : public QObject {
    Q_OBJECT
    // Empty: all monitors.
    Q_PROPERTY(QString selectedMonitorId READ selectedMonitorIdText WRITE setSelectedMonitorIdText
                   NOTIFY selectedMonitorIdChanged)
    Q_PROPERTY(QString feedMatch READ feedMatchName WRITE setFeedMatchName NOTIFY feedMatchChanged)
    Q_PROPERTY(QString feedSort READ feedSortName WRITE setFeedSortName NOTIFY feedSortChanged)
    // The visible feed's rows and their actions.
    Q_PROPERTY(MonitorFeedListModel* feed READ feedModel CONSTANT)
    Q_PROPERTY(MonitorRunController* running READ runningController CONSTANT)
    Q_PROPERTY(MonitorEditorController* editor READ editorController CONSTANT)
    // What a run is named: the selected monitor's name, or "All Monitors".
    Q_PROPERTY(QString runLabel READ runLabelText NOTIFY runLabelChanged)
    // The snapshot's parts as their records' fields by name.
    Q_PROPERTY(QVariant monitors READ monitorsValue NOTIFY snapshotChanged)
    Q_PROPERTY(QVariant runs READ runsValue NOTIFY snapshotChanged)
    Q_PROPERTY(QVariant unseen READ unseenValue NOTIFY countsChanged)
    Q_PROPERTY(QVariant grokHealth READ grokHealthValue NOTIFY snapshotChanged)
    Q_PROPERTY(QString snapshotError READ snapshotError NOTIFY snapshotChanged)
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
    // The screen's parts.
    MonitorRunController& running() const { return *running_; }
    MonitorEditorController& editor() const { return *editor_; }
    MonitorDraftingController& drafting() const { return *drafting_; }
    MonitorRunController* runningController() const { return running_; }
    MonitorEditorController* editorController() const { return editor_; }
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

    // The environment the screen's backend was handed.
    const QuarryEnvironment& environment() const { return backend_.environment(); }
    // Lifts the Grok health pause (live only); the result is not looked at.
    Q_INVOKABLE void resumeGrokHealth();
    // The feed item with that caught post id, if the visible feed holds it.
    std::optional<MonitorFeedItem> feedItem(const std::string& postId) const;
    // Each monitor's name by its id.
    std::map<std::string, std::string> monitorNames() const;
    Clock& clock() const { return *services_.clock; }

    QString selectedMonitorIdText() const;
    void setSelectedMonitorIdText(const QString& id);
    QString feedMatchName() const;
    void setFeedMatchName(const QString& name);
    QString feedSortName() const;
    void setFeedSortName(const QString& name);
    QString runLabelText() const;
    QVariant monitorsValue() const;
    QVariant runsValue() const;
    QVariant unseenValue() const;
    QVariant grokHealthValue() const;
    QString snapshotError() const;

Q_SIGNALS:
    void snapshotChanged();
    void selectedMonitorIdChanged();
    void feedMatchChanged();
    void feedSortChanged();
    void runLabelChanged();
    // The unseen counts or the number of posts in the feed changed; also with every snapshot.
    void countsChanged();
    void loadedChanged();
    void searchTextChanged();

private:
    struct StoreDelta;
    struct LoadKey {
        MonitorFeedMatch match;
        MonitorFeedSort sort;
        std::optional<std::string> selected;
        // The words the feed is narrowed to.
        std::optional<std::string> text;
        bool operator==(const LoadKey&) const = default;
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
    // The feed's rows are told what their actions moved.
    void followRowActions();

    Source source_;
    QuarryBackend backend_;
    Services services_;
    MonitorsSnapshot snapshot_;
    std::optional<std::string> selectedMonitorId_;
    MonitorFeedMatch feedMatch_ = MonitorFeedMatch::strong;
    MonitorFeedSort feedSort_ = MonitorFeedSort::newest;
    MonitorFeedListModel* feed_;
    MonitorRunController* running_;
    MonitorEditorController* editor_;
    MonitorDraftingController* drafting_;
    StoreReloadObserver* observer_ = nullptr;
    bool loading_ = false;
    bool loadAgain_ = false;
    ReloadCause againCause_ = ReloadCause::other;
    bool loaded_ = false;
    // Set while this model refreshes the Grok health controller, whose refresh would otherwise
    // come back as a reload.
    bool refreshingGrokHealth_ = false;
    QString searchTyped_;
    std::optional<std::string> appliedSearch_;
    QTimer* searchTimer_;
};

} // namespace quarry
