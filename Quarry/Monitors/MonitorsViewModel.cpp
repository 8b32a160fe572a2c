#include "Quarry/Monitors/MonitorsViewModel.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <utility>

#include <QtCore/QTimer>

#include "Quarry/Background/LeadNotifier.h"
#include "Quarry/Models/Published.h"
#include "Quarry/Models/RecordVariant.h"
#include "Quarry/Monitors/CaughtPostRow.h"
#include "Quarry/Monitors/RunActivityDigests.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/FileUserDefaults.h"
#include "Quarry/Platform/StoreReloadObserver.h"
#include "Quarry/Platform/SystemNotificationCenter.h"
#include "Quarry/Settings/GrokHealthController.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Monitor/FeedTextSearch.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Time/CurrentTimeZone.h"
#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"
#include "QuarryEngine/Platform/FreedMemory.h"
#include "QuarryEngine/Platform/ProcessInterrupt.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

QString qText(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// How long a run of the window shows a run of the same monitor by another process (a
// background pass, quarryctl, an agent) in progress while it waits for it to end, and how often
// it looks whether it has.
constexpr std::chrono::minutes runElsewhereWaitLimit{30};
constexpr std::chrono::milliseconds runElsewhereLookInterval{250};

// Whether the run was refused because a run of another process holds the monitor: that run is
// shown in progress until it ends, and is no failure of the window's. A refusal by a run of this
// window stays the failure it always was.
bool refusedForARunElsewhere(const QuarryBackend& backend, const std::string& monitorId,
                             const MonitorRunResult& result) {
    return !result.success && result.error &&
           result.error->code == MonitorRunner::alreadyInFlightCode &&
           !backend.monitors().monitorRunClaimHeldHere(monitorId);
}

// Waits while a run holds the monitor's claim, at most the limit, and no longer than the app
// lives or until a signal or Quit stops the runs.
void waitForTheRunElsewhere(const QuarryBackend& backend, const std::string& monitorId,
                            std::stop_token stop) {
    const auto deadline = std::chrono::steady_clock::now() + runElsewhereWaitLimit;
    while (backend.monitors().monitorRunClaimHeld(monitorId) &&
           std::chrono::steady_clock::now() < deadline && !AsyncBridge::pool().isStopping() &&
           !stop.stop_requested())
        std::this_thread::sleep_for(runElsewhereLookInterval);
}

// A run's first failure: its error, else the first error its record kept.
std::optional<ErrorEnvelope> failureOf(const MonitorRunResult& result) {
    if (result.success) return std::nullopt;
    if (result.error) return result.error;
    if (!result.run.errors.empty()) return result.run.errors.front();
    return std::nullopt;
}

} // namespace

// What one run task keeps for its whole life; filled on the worker, read on the main thread
// after the worker has handed it over.
struct MonitorsViewModel::RunTask {
    std::vector<std::string> targets;
    bool force = false;
    std::string label;
    std::int64_t strongNewPosts = 0;
    // The first strong new post, which a notice of exactly one opens.
    std::string firstStrongPostId;
    std::optional<ErrorEnvelope> firstError;
    // Stopped by the window's Stop, and by a signal or a Quit through the callback.
    std::shared_ptr<std::stop_source> stop = std::make_shared<std::stop_source>();
};

MonitorsViewModel::MonitorsViewModel(Source source, QuarryBackend backend, Start start,
                                     Services services, QObject* parent)
    : QObject(parent), source_(std::move(source)), backend_(std::move(backend)),
      services_(std::move(services)), feed_(new MonitorFeedListModel(this)),
      searchTimer_(new QTimer(this)) {
    searchTimer_->setSingleShot(true);
    searchTimer_->setInterval(searchPause);
    connect(searchTimer_, &QTimer::timeout, this, &MonitorsViewModel::applySearch);
    if (!services_.clock) services_.clock = Clock::system();
    if (!services_.reportError)
        services_.reportError = [](const QString&, const QString&, const QString&) {};
    if (!services_.grokHealthSnapshot)
        services_.grokHealthSnapshot = [backend = backend_] {
            return backend.grok().grokHealthSnapshot();
        };

    feed_->setPresenter([this](const MonitorFeedItem& item) {
        return CaughtPostRow::value(item, monitorNames(), selectedMonitorId_,
                                    services_.clock->now(), true, true);
    });
    if (const auto* fixture = std::get_if<Fixture>(&source_)) {
        snapshot_ = fixture->snapshot;
        loaded_ = true;
        feed_->setItems(visibleFeedItems());
    } else {
        // Rows past the first page are read as the view shows them, on a worker.
        feed_->setFetch([backend = backend_](const std::vector<std::string>& ids) {
            return backend.monitors().monitorFeedItems(ids);
        });
    }

    showCreate_ = start.showCreate;
    if (start.editFirstMonitor && !snapshot_.monitors.empty())
        editingMonitor_ = snapshot_.monitors.front();
    isRunning_ = start.isRunning;
    lastRunError_ = start.lastRunError;
    runActivity_ = snapshot_.runActivity;
    feedMatch_ = snapshot_.feedMatch;
    feedSort_ = snapshot_.feedSort;

    if (!isFixture()) {
        // Another process's change loads on a worker: the feed of a large store takes a while.
        observer_ = new StoreReloadObserver(
            [guard = QPointer<MonitorsViewModel>(this)] {
                if (guard) guard->followStoreChange();
            },
            this);
        // A run of this screen writes its new posts as it goes: they show as they come.
        observer_->followOwnNoticesWhile([this] { return runningTasks_ > 0; });
        observer_->start(QuarryPaths::support(backend_.environment()));
        // The window's first frame never waits for the store's decode.
        startLoad(ReloadCause::other);
    }
}

MonitorsViewModel::~MonitorsViewModel() = default;

// ---- snapshot -----------------------------------------------------------------------------

namespace {

// Rows read by a load, so the first screen shows rows at once; the rest come as they are shown.
constexpr std::int64_t firstPageRows = 40;

} // namespace

// What another process's change came to, read on a worker.
struct MonitorsViewModel::StoreDelta {
    LoadKey key;
    std::int64_t revision = 0;
    // When the store could not tell what moved.
    std::optional<MonitorsSnapshot> whole;
    LeadStoreChanges changes;
    // The feed's first rows, as many as were shown and the posts that moved.
    std::optional<MonitorFeedWindow> feed;
    std::int64_t feedCount = 0;
    std::optional<std::int64_t> searchCount;
    std::optional<std::vector<Monitor>> monitors;
    std::optional<std::vector<MonitorRun>> runs;
    std::optional<MonitorUnseenCountsResult> unseen;
};

MonitorFeedRequest MonitorsViewModel::feedRequest(const LoadKey& key) {
    return MonitorFeedRequest{key.selected, key.match,    key.sort, false, false,
                              std::nullopt, std::nullopt, true,     true};
}

MonitorsViewModel::FeedRows MonitorsViewModel::rowsToLoad(const LoadKey& key,
                                                          std::int64_t moved) const {
    const bool samePosts = shownKey_ && shownKey_->match == key.match &&
                           shownKey_->selected == key.selected && shownKey_->text == key.text;
    if (!samePosts || feed_->count() == 0) return {firstPageRows, std::nullopt};
    // A new order of the same posts shows as many rows, so the view keeps its place.
    if (shownKey_->sort != key.sort)
        return {std::max<std::int64_t>(firstPageRows, feed_->count()), std::nullopt};
    return {std::max<std::int64_t>(firstPageRows, feed_->count() + moved), feed_->lastRow()};
}

MonitorFeedWindow MonitorsViewModel::feedRows(const QuarryBackend& backend, const LoadKey& key,
                                              const FeedRows& rows) {
    auto window =
        backend.monitors().monitorFeedWindow(feedRequest(key), std::nullopt, rows.limit, key.text);
    if (!rows.through) return window;
    // The rows shown stay as they are at the end: nothing past the last is added.
    const auto next =
        backend.monitors().monitorFeedWindow(feedRequest(key), rows.through, 1, key.text);
    if (next.items.empty()) return window;
    const auto cut = std::ranges::find(window.items, next.items.front().id(), &MonitorFeedItem::id);
    if (cut == window.items.end()) return window;
    window.items.erase(cut, window.items.end());
    window.more = true;
    return window;
}

MonitorsSnapshot MonitorsViewModel::loadFrom(const QuarryBackend& backend, const LoadKey& key,
                                             Timestamp now, const FeedRows& rows) {
    MonitorsSnapshot next;
    // First, so that a write landing during the load is never taken as shown.
    next.revision = backend.monitors().storeRevision();
    // Only the rows to show are read, and the count from the store's kept totals.
    auto window = feedRows(backend, key, rows);
    next.feed = std::move(window.items);
    next.feedMore = window.more;
    for (const auto& item : next.feed) next.feedIds.push_back(item.id());
    next.feedCount = backend.monitors().monitorFeedCount(key.match);
    if (key.text)
        next.searchCount = backend.monitors().monitorFeedSearchCount(feedRequest(key), *key.text);
    next.monitors = backend.monitors().monitorList().monitors;
    next.templates = backend.monitors().monitorTemplateList().templates;
    next.runs = backend.monitors().monitorRunListAsStored(std::nullopt).runs;
    next.unseen = backend.monitors().monitorUnseenCounts();
    next.referenceDate = now;
    next.feedMatch = key.match;
    next.feedSort = key.sort;
    next.grokHealth = backend.grok().grokHealth(now);
    return next;
}

void MonitorsViewModel::reloadInBackground() {
    startLoad(ReloadCause::other);
}

void MonitorsViewModel::startLoad(ReloadCause cause) {
    if (isFixture()) return;
    // One load at a time; asks meanwhile make one more after it.
    if (loading_) {
        // A queued load for any other cause refreshes the Grok health controller after it.
        againCause_ = loadAgain_ && againCause_ == ReloadCause::other ? againCause_ : cause;
        loadAgain_ = true;
        return;
    }
    loading_ = true;
    const auto key = loadKey();
    AsyncBridge::runWeak(
        this,
        // Room above the rows shown for a page of new ones.
        [backend = backend_, key, now = services_.clock->now(),
         rows = rowsToLoad(key, MonitorFeedListModel::batchSize)] {
            return loadFrom(backend, key, now, rows);
        },
        [this, key, cause](MonitorsSnapshot next) {
            // A load under another match, sort or selection was overtaken by that change's own.
            if (key == loadKey()) showLoaded(std::move(next), cause);
            loadFinished();
        });
}

void MonitorsViewModel::loadFinished() {
    loading_ = false;
    if (std::exchange(loadAgain_, false)) {
        startLoad(againCause_);
        return;
    }
}

void MonitorsViewModel::followStoreChange() {
    if (isFixture()) return;
    if (loading_ || !loaded_) {
        startLoad(ReloadCause::other);
        return;
    }
    loading_ = true;
    const auto key = loadKey();
    AsyncBridge::runWeak(
        this,
        [backend = backend_, key, shown = snapshot_.revision, now = services_.clock->now(),
         rows = rowsToLoad(key, 0)] {
            StoreDelta delta;
            delta.key = key;
            auto changes = backend.monitors().storeChangesSince(shown);
            if (!changes) {
                delta.whole =
                    loadFrom(backend, key, now,
                             {rows.limit + MonitorFeedListModel::batchSize, rows.through});
                return delta;
            }
            delta.revision = changes->revision;
            const bool feedMoved = !changes->caughtPosts.empty() || !changes->monitors.empty();
            if (feedMoved) {
                // The rows shown, and room for the posts that moved in above them.
                delta.feed =
                    feedRows(backend, key,
                             {rows.limit + static_cast<std::int64_t>(changes->caughtPosts.size()),
                              rows.through});
                delta.feedCount = backend.monitors().monitorFeedCount(key.match);
                if (key.text)
                    delta.searchCount =
                        backend.monitors().monitorFeedSearchCount(feedRequest(key), *key.text);
                delta.unseen = backend.monitors().monitorUnseenCounts();
            }
            if (!changes->monitors.empty())
                delta.monitors = backend.monitors().monitorList().monitors;
            if (!changes->runs.empty())
                delta.runs = backend.monitors().monitorRunListAsStored(std::nullopt).runs;
            delta.changes = std::move(*changes);
            return delta;
        },
        [this](StoreDelta delta) {
            if (delta.key == loadKey()) showDelta(std::move(delta));
            loadFinished();
        });
}

void MonitorsViewModel::showDelta(StoreDelta delta) {
    if (delta.whole) {
        // Every kept row is read again with it: the store could not name what moved.
        showLoaded(std::move(*delta.whole), ReloadCause::other);
        return;
    }
    if (observer_) observer_->setShownRevision(delta.revision);
    snapshot_.revision = delta.revision;
    if (delta.changes.empty()) return;
    if (delta.monitors) snapshot_.monitors = std::move(*delta.monitors);
    if (delta.runs) snapshot_.runs = std::move(*delta.runs);
    if (delta.unseen) snapshot_.unseen = std::move(*delta.unseen);
    if (delta.feed) {
        snapshot_.feedCount = delta.feedCount;
        snapshot_.searchCount = delta.searchCount;
    }
    // Only the cached rows whose post, lead or author moved are read again.
    std::set<std::string> touched;
    for (const auto& id : feed_->cachedIds()) {
        const auto* item = feed_->cachedItem(id);
        if (delta.changes.caughtPosts.contains(id) || delta.changes.leads.contains(id) ||
            (item && delta.changes.accounts.contains(LeadStore::accountId(item->caughtPost.post))))
            touched.insert(id);
    }
    const auto namesBefore = monitorNames();
    const bool pruned = selectedMonitorId_ && !selectedMonitor();
    if (pruned) selectedMonitorId_.reset();
    if (delta.feed) {
        std::vector<std::string> ids;
        ids.reserve(delta.feed->items.size());
        for (const auto& item : delta.feed->items) ids.push_back(item.id());
        // Read with the ids: those rows show what the store holds now.
        for (const auto& item : delta.feed->items) touched.erase(item.id());
        feed_->setRows(std::move(ids), std::move(delta.feed->items), delta.feed->more);
    }
    feed_->refetch(touched);
    announceSnapshot(pruned, namesBefore);
    afterLoad(ReloadCause::other);
}

void MonitorsViewModel::reload() {
    reloadFor(ReloadCause::other);
}

void MonitorsViewModel::scheduleReload() {
    if (observer_)
        observer_->scheduleReload();
    else
        reload();
}

void MonitorsViewModel::grokHealthRefreshed() {
    // The controller's refresh that this model asked for: the snapshot is already fresh.
    if (refreshingGrokHealth_) return;
    reloadFor(ReloadCause::grokHealthRefresh);
}

void MonitorsViewModel::followGrokHealth(GrokHealthController& controller) {
    services_.refreshGrokHealth = [guard = QPointer<GrokHealthController>(&controller)](
                                      const std::optional<GrokHealthStatus>& loaded) {
        if (!guard) return;
        if (loaded)
            guard->show(*loaded);
        else
            guard->refresh();
    };
    connect(&controller, &GrokHealthController::lastRefreshChanged, this,
            &MonitorsViewModel::grokHealthRefreshed);
}

void MonitorsViewModel::reloadFor(ReloadCause cause) {
    startLoad(cause);
}

void MonitorsViewModel::showLoaded(MonitorsSnapshot next, ReloadCause cause) {
    if (observer_) observer_->setShownRevision(next.revision);
    setSnapshot(std::move(next));
    if (!loaded_) {
        loaded_ = true;
        Q_EMIT loadedChanged();
    }
    afterLoad(cause);
}

void MonitorsViewModel::afterLoad(ReloadCause cause) {
    if (cause == ReloadCause::grokHealthRefresh || !services_.refreshGrokHealth) return;
    refreshingGrokHealth_ = true;
    // The load has just read the status on its worker.
    services_.refreshGrokHealth(snapshot_.grokHealth);
    refreshingGrokHealth_ = false;
}

void MonitorsViewModel::setSnapshot(MonitorsSnapshot snapshot) {
    const auto namesBefore = monitorNames();
    snapshot_ = std::move(snapshot);
    const bool pruned = selectedMonitorId_ && !selectedMonitor();
    if (pruned) selectedMonitorId_.reset();
    if (isFixture()) {
        feed_->setItems(visibleFeedItems());
    } else {
        // Pages past the rows read come under the same filter and order.
        if (shownKey_ != loadKey())
            feed_->setPageFetch(
                [backend = backend_, request = feedRequest(loadKey()),
                 text = appliedSearch_](const std::optional<CaughtPost>& after, int limit) {
                    return backend.monitors().monitorFeedWindow(request, after, limit, text);
                });
        shownKey_ = loadKey();
        // The list model keeps the ids from here on.
        feed_->setRows(std::exchange(snapshot_.feedIds, {}), snapshot_.feed, snapshot_.feedMore);
        // The other rows kept may have moved too (a run's catches, another process's change).
        std::set<std::string> kept;
        for (auto& id : feed_->cachedIds()) kept.insert(std::move(id));
        for (const auto& item : snapshot_.feed) kept.erase(item.id());
        feed_->refetch(kept);
    }
    announceSnapshot(pruned, namesBefore);
}

void MonitorsViewModel::announceSnapshot(bool pruned,
                                         const std::map<std::string, std::string>& namesBefore) {
    // The rows name their monitors: kept rows change only when a name or the selection did.
    if (pruned || monitorNames() != namesBefore) feed_->presentationChanged();
    // The snapshot replaced was freed just now, in blocks all over the heap.
    returnFreedMemory();
    Q_EMIT snapshotChanged();
    Q_EMIT countsChanged();
    if (pruned) {
        Q_EMIT selectedMonitorIdChanged();
        // The feed was the gone monitor's: the feed of all comes next.
        startLoad(ReloadCause::other);
    }
    Q_EMIT runLabelChanged();
}

const Monitor* MonitorsViewModel::selectedMonitor() const {
    if (!selectedMonitorId_) return nullptr;
    const auto it = std::ranges::find(snapshot_.monitors, *selectedMonitorId_, &Monitor::id);
    return it == snapshot_.monitors.end() ? nullptr : &*it;
}

std::vector<std::string> MonitorsViewModel::visibleFeedIds() const {
    if (!isFixture()) return feed_->ids();
    std::vector<std::string> ids;
    for (const auto& item : visibleFeedItems()) ids.push_back(item.id());
    return ids;
}

std::int64_t MonitorsViewModel::feedCount() const {
    return isFixture() ? static_cast<std::int64_t>(snapshot_.feed.size()) : snapshot_.feedCount;
}

std::vector<MonitorFeedItem> MonitorsViewModel::visibleFeedItems() const {
    const auto needle = appliedSearch_ ? FeedTextSearch::needle(*appliedSearch_) : std::nullopt;
    if (!selectedMonitorId_ && !needle) return snapshot_.feed;
    std::vector<MonitorFeedItem> visible;
    for (const auto& item : snapshot_.feed)
        if ((!selectedMonitorId_ ||
             std::ranges::find(item.caughtPost.monitorIds, *selectedMonitorId_) !=
                 item.caughtPost.monitorIds.end()) &&
            (!needle || FeedTextSearch::matches(item.caughtPost, *needle)))
            visible.push_back(item);
    return visible;
}

void MonitorsViewModel::setSearchText(const QString& text) {
    if (text == searchTyped_) return;
    searchTyped_ = text;
    Q_EMIT searchTextChanged();
    searchTimer_->start();
}

void MonitorsViewModel::clearSearch() {
    searchTimer_->stop();
    if (!searchTyped_.isEmpty()) {
        searchTyped_.clear();
        Q_EMIT searchTextChanged();
    }
    applySearch();
}

void MonitorsViewModel::applySearch() {
    searchTimer_->stop();
    const std::string typed = searchTyped_.toStdString();
    std::optional<std::string> words;
    if (FeedTextSearch::needle(typed)) words = Text::trimWhitespaceAndNewlines(typed);
    if (words == appliedSearch_) return;
    appliedSearch_ = std::move(words);
    if (isFixture())
        feed_->setItems(visibleFeedItems());
    else
        startLoad(ReloadCause::other);
    Q_EMIT countsChanged();
}

std::optional<std::int64_t> MonitorsViewModel::searchCount() const {
    if (!appliedSearch_) return std::nullopt;
    if (isFixture()) return static_cast<std::int64_t>(visibleFeedItems().size());
    // A count loaded under other words is not this one's.
    if (!shownKey_ || shownKey_->text != appliedSearch_) return std::nullopt;
    return snapshot_.searchCount;
}

std::optional<MonitorRun> MonitorsViewModel::latestRun(const std::string& monitorId) const {
    const MonitorRun* latest = nullptr;
    const auto timeOf = [](const MonitorRun& run) {
        return run.finishedAt.value_or(run.startedAt);
    };
    for (const auto& run : snapshot_.runs) {
        if (run.monitorId != monitorId) continue;
        if (!latest || timeOf(*latest) < timeOf(run)) latest = &run;
    }
    if (!latest) return std::nullopt;
    return *latest;
}

std::string MonitorsViewModel::runLabel() const {
    const auto* monitor = selectedMonitor();
    return monitor ? monitor->name : allMonitorsLabel;
}

// ---- published state ------------------------------------------------------------------------

void MonitorsViewModel::setSelectedMonitorId(std::optional<std::string> id) {
    if (id == selectedMonitorId_) return;
    selectedMonitorId_ = std::move(id);
    if (isFixture())
        feed_->setItems(visibleFeedItems());
    else
        startLoad(ReloadCause::other);
    feed_->presentationChanged();
    Q_EMIT selectedMonitorIdChanged();
    Q_EMIT runLabelChanged();
}

void MonitorsViewModel::setShowCreate(bool show) {
    publish(this, showCreate_, show, &MonitorsViewModel::showCreateChanged);
}

void MonitorsViewModel::setEditingMonitor(std::optional<Monitor> monitor) {
    publish(this, editingMonitor_, std::move(monitor), &MonitorsViewModel::editingMonitorChanged);
}

void MonitorsViewModel::setIsRunning(bool running) {
    publish(this, isRunning_, running, &MonitorsViewModel::isRunningChanged);
}

void MonitorsViewModel::setFeedMatch(MonitorFeedMatch match) {
    if (publish(this, feedMatch_, match, &MonitorsViewModel::feedMatchChanged)) reload();
}

void MonitorsViewModel::setFeedSort(MonitorFeedSort sort) {
    if (publish(this, feedSort_, sort, &MonitorsViewModel::feedSortChanged)) reload();
}

// ---- running --------------------------------------------------------------------------------

void MonitorsViewModel::runNow(bool force) {
    // A monitor just made and selected runs before a load has brought it into the snapshot.
    if (isFixture() || (!selectedMonitorId_ && snapshot_.monitors.empty())) return;
    auto task = std::make_shared<RunTask>();
    if (selectedMonitorId_)
        task->targets = {*selectedMonitorId_};
    else
        for (const auto& monitor : snapshot_.monitors) task->targets.push_back(monitor.id);
    task->force = force;
    task->label = runLabel();
    runStops_.push_back(task->stop);

    // Counted, so that a run started while another runs does not end the running state early.
    ++runningTasks_;
    setIsRunning(true);
    runActivity_.clear();
    Q_EMIT runActivityChanged();
    publish(this, lastRunError_, std::nullopt, &MonitorsViewModel::lastRunErrorChanged);

    const auto watch = AsyncBridge::watch(this);
    AsyncBridge::runStrong(
        task,
        [backend = backend_, watch](RunTask& run) {
            const auto report = [watch](const RunActivityEvent& event) {
                AsyncBridge::postTo(watch, [watch, event] {
                    static_cast<MonitorsViewModel*>(watch->data())->appendActivity(event);
                });
            };
            // A signal, a Quit or Stop cancels the run under way, saved failed, and the rest.
            const std::stop_callback forward(ProcessInterrupt::stopToken(),
                                             [source = run.stop] { source->request_stop(); });
            const auto stop = run.stop->get_token();
            for (const auto& id : run.targets) {
                if (stop.stop_requested()) break;
                const MonitorRunRequest request{id,        runModel,     false,
                                                run.force, std::nullopt, std::nullopt};
                const MonitorRunResult result =
                    backend.monitors().monitorRun(request, report, stop);
                if (refusedForARunElsewhere(backend, id, result)) {
                    report(RunActivityEvent{
                        1, result.run.startedAt, ActivityKind::phaseChanged, std::nullopt,
                        std::nullopt, std::string(runElsewhereDetail), std::nullopt, std::nullopt});
                    // Its catches show with the reload when it has ended.
                    waitForTheRunElsewhere(backend, id, stop);
                    continue;
                }
                for (const auto& post : result.newPosts) {
                    if (post.relevance != MatchStrength::strong) continue;
                    if (run.strongNewPosts++ == 0) run.firstStrongPostId = post.id;
                }
                if (!run.firstError) run.firstError = failureOf(result);
            }
        },
        [watch](RunTask& run) {
            if (*watch) static_cast<MonitorsViewModel*>(watch->data())->finishRun(run);
        });
}

void MonitorsViewModel::appendActivity(RunActivityEvent event) {
    runActivity_.push_back(std::move(event));
    Q_EMIT runActivityChanged();
}

void MonitorsViewModel::stopRun() {
    if (runStops_.empty()) return;
    for (const auto& source : runStops_) source->request_stop();
    stopping_ = true;
    Q_EMIT isRunningChanged();
}

void MonitorsViewModel::finishRun(RunTask& task) {
    std::erase(runStops_, task.stop);
    const bool stoppedHere =
        task.stop->stop_requested() && !ProcessInterrupt::stopToken().stop_requested();
    // A run the user stopped is no failure to report: it says that it was stopped.
    if (stoppedHere && (!task.firstError || task.firstError->code == cancelledCode))
        task.firstError = ErrorEnvelope::plain(cancelledCode, stoppedMessage, true);
    if (runStops_.empty()) stopping_ = false;
    if (--runningTasks_ == 0) setIsRunning(false);
    // The first failure since the latest start stays; a run that ends well clears nothing,
    // since a start already cleared the error.
    if (task.firstError && !lastRunError_) {
        lastRunError_ = task.firstError;
        Q_EMIT lastRunErrorChanged();
    }
    if (task.firstError && !stoppedHere)
        services_.reportError(qText(task.firstError->code), QStringLiteral("monitor_run"),
                              qText(task.firstError->message));
    reload();
    notifier().notifyNewLeads(static_cast<int>(task.strongNewPosts), qText(task.label),
                              task.targets.size() == 1 ? qText(task.targets.front()) : QString(),
                              qText(task.firstStrongPostId));
}

LeadNotifier& MonitorsViewModel::notifier() {
    // Made at the first notice, as it asks the desktop to hear the notices' actions.
    if (!services_.notifier)
        services_.notifier =
            new LeadNotifier(std::make_shared<SystemNotificationCenter>(
                                 std::make_shared<FileUserDefaults>(
                                     FileUserDefaults::standard(backend_.environment())),
                                 backend_.environment()),
                             this);
    return *services_.notifier;
}

// ---- editor operations ----------------------------------------------------------------------

namespace {

constexpr const char* notSavedMessage = "Could not save this monitor.";
constexpr const char* goneMessage = "This monitor no longer exists.";

} // namespace

void MonitorsViewModel::openEditor(const QString& monitorId) {
    if (monitorId.isEmpty()) {
        setShowCreate(true);
        return;
    }
    const auto id = monitorId.toStdString();
    const auto it = std::ranges::find(snapshot_.monitors, id, &Monitor::id);
    if (it != snapshot_.monitors.end()) setEditingMonitor(*it);
}

void MonitorsViewModel::closeEditor() {
    setShowCreate(false);
    setEditingMonitor(std::nullopt);
}

MonitorEditOutcome MonitorsViewModel::create(const MonitorEditorDraft& draft) {
    if (isFixture()) return {};
    const auto result = backend_.monitors().monitorCreate(
        draft.createRequest(currentTimeZoneIdentifier(environment())), services_.clock->now());
    if (!result.persisted) {
        reload();
        return {result.error ? result.error->message : notSavedMessage};
    }
    setSelectedMonitorId(result.monitor.id);
    reload();
    setShowCreate(false);
    runNow(false);
    return {};
}

MonitorEditOutcome MonitorsViewModel::update(const Monitor& monitor,
                                             const MonitorEditorDraft& draft) {
    if (isFixture()) return {};
    const MonitorEditorDraft original = MonitorEditorDraft::from(monitor);
    MonitorEditOutcome outcome;
    // A write by another process between the read and the save is refused by revision; the
    // change is then applied again over what that process wrote.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto stored = backend_.monitors().monitorRecord(monitor.id);
        if (!stored) {
            outcome.failure = goneMessage;
            break;
        }
        const auto request =
            draft.updateRequest(*stored, original, currentTimeZoneIdentifier(environment()));
        if (!request) {
            outcome.failure.reset();
            break;
        }
        const auto result = backend_.monitors().monitorUpdate(*request, services_.clock->now());
        if (!result) {
            outcome.failure = goneMessage;
            break;
        }
        if (result->persisted && !result->error) {
            outcome.failure.reset();
            break;
        }
        outcome.failure = result->error ? result->error->message : notSavedMessage;
        if (!result->error || result->error->code != "MONITOR_VERSION_CONFLICT") break;
    }
    reload();
    if (outcome.succeeded()) setEditingMonitor(std::nullopt);
    return outcome;
}

MonitorEditOutcome MonitorsViewModel::deleteMonitor(const Monitor& monitor) {
    if (isFixture()) return {};
    const auto result = backend_.monitors().monitorDelete(monitor.id);
    // An id nobody has any more is gone as asked; only a refused write keeps the monitor.
    if (result.error) {
        reload();
        return {result.error->message};
    }
    if (selectedMonitorId_ == monitor.id) setSelectedMonitorId(std::nullopt);
    reload();
    setEditingMonitor(std::nullopt);
    return {};
}

// ---- fast drafting ----------------------------------------------------------------------------

std::string MonitorsViewModel::normalisedDescription(std::string_view description) {
    return Text::lowercased(Text::trimWhitespaceAndNewlines(description));
}

void MonitorsViewModel::fastDraft(const std::string& description, MonitorDraftBreadth breadth,
                                  DraftDone done) {
    if (isFixture()) {
        auto result = MonitorDraftResult::make(
            false, std::nullopt, std::nullopt, MonitorDraftSource::deterministic, std::nullopt,
            ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", fixtureDraftMessage));
        AsyncBridge::toMain([done = std::move(done), result = std::move(result)]() mutable {
            done(std::move(result));
        });
        return;
    }
    const MonitorDraftRequest request{description, breadth, std::nullopt, std::nullopt,
                                      std::nullopt};
    AsyncBridge::pool().start([backend = backend_, request, done = std::move(done)]() mutable {
        auto result = backend.monitors().monitorDraft(request);
        AsyncBridge::toMain([done = std::move(done), result = std::move(result)]() mutable {
            done(std::move(result));
        });
    });
}

std::optional<MonitorDraft>
MonitorsViewModel::cachedDraftVariant(std::string_view description,
                                      MonitorDraftBreadth breadth) const {
    const auto entry = variantCache_.find(normalisedDescription(description));
    if (entry == variantCache_.end()) return std::nullopt;
    const auto variant = entry->second.find(breadth);
    if (variant == entry->second.end()) return std::nullopt;
    return variant->second;
}

void MonitorsViewModel::storeDraftVariant(MonitorDraft draft, std::string_view description,
                                          MonitorDraftBreadth breadth) {
    variantCache_[normalisedDescription(description)].insert_or_assign(breadth, std::move(draft));
}

void MonitorsViewModel::prefetchDraftVariants(const std::string& description) {
    if (isFixture()) return;
    // Bound to the main thread like every other change of the cache.
    AsyncBridge::toMain([guard = QPointer<MonitorsViewModel>(this), description] {
        if (guard) guard->prefetchFrom(description, 0);
    });
}

void MonitorsViewModel::prefetchFrom(std::string description, std::size_t next) {
    const auto breadths = allCases<MonitorDraftBreadth>();
    // Checked just before each breadth, so that one the caller stored meanwhile is skipped.
    while (next < breadths.size() && cachedDraftVariant(description, breadths[next])) ++next;
    if (next >= breadths.size()) return;
    const auto breadth = breadths[next];
    fastDraft(description, breadth,
              [guard = QPointer<MonitorsViewModel>(this), description, breadth,
               next](MonitorDraftResult result) {
                  if (!guard) return;
                  if (result.success && result.draft)
                      guard->storeDraftVariant(std::move(*result.draft), description, breadth);
                  guard->prefetchFrom(description, next + 1);
              });
}

void MonitorsViewModel::createAndRun(
    const MonitorCreateRequest& request,
    std::function<void(std::optional<MonitorMutationResult>)> done) {
    if (isFixture()) {
        done(std::nullopt);
        return;
    }
    // The write waits for the store's lock: never on the main thread.
    AsyncBridge::runWeak(
        this,
        [backend = backend_, request, now = services_.clock->now()] {
            return backend.monitors().monitorCreate(request, now);
        },
        [this, done = std::move(done)](MonitorMutationResult result) {
            if (result.persisted) setSelectedMonitorId(result.monitor.id);
            reload();
            if (result.persisted) runNow(false);
            done(std::move(result));
        });
}

void MonitorsViewModel::prewarmReply() {
    if (isFixture() || services_.grokHealthSnapshot().circuitOpen) return;
    AsyncBridge::pool().start([backend = backend_] { backend.replies().prewarmReply(runModel); });
}

// ---- feed row actions -----------------------------------------------------------------------

namespace {

constexpr const char* starFailed = "The star was not saved";
constexpr const char* hideFailed = "The post was not hidden";
constexpr const char* unhideFailed = "The post was not shown again";
constexpr const char* seenFailed = "The posts were not marked seen";

} // namespace

// What a feed row write came to, read on the worker after the write.
struct MonitorsViewModel::PostWrite {
    std::optional<ErrorEnvelope> error;
    // The posts as stored after the write.
    std::vector<MonitorFeedItem> posts;
    MonitorUnseenCountsResult unseen;
};

void MonitorsViewModel::markSeen(const QString& postId) {
    if (isFixture()) return;
    // Rows that come on screen together are marked in one write: each write rewrites the whole
    // store.
    const bool first = pendingSeen_.empty();
    pendingSeen_.push_back(postId.toStdString());
    if (first) QTimer::singleShot(0, this, &MonitorsViewModel::markPendingSeen);
}

void MonitorsViewModel::markPendingSeen() {
    if (pendingSeen_.empty()) return;
    auto ids = std::exchange(pendingSeen_, {});
    std::vector<RowMark> marks;
    for (const auto& id : ids) marks.push_back({id, &CaughtPost::seen, true});
    writeMarks(
        showMarks(marks),
        [ids](const QuarryBackend& backend) {
            auto result = backend.monitors().monitorPostMarkSeen(ids);
            return PostWrite{std::move(result.error), std::move(result.posts), {}};
        },
        seenFailed);
}

void MonitorsViewModel::star(const QString& postId) {
    if (isFixture()) return;
    const auto id = postId.toStdString();
    const auto at = services_.clock->now();
    writeMarks(
        showMarks({{id, &CaughtPost::starred, true}}),
        [id, at](const QuarryBackend& backend) {
            auto result = backend.monitors().monitorPostStar(id, at);
            PostWrite write{result.failure(), {}, {}};
            if (result) write.posts.push_back(std::move(*result));
            return write;
        },
        starFailed);
}

void MonitorsViewModel::hide(const QString& postId) {
    if (isFixture()) return;
    const auto id = postId.toStdString();
    // The feed leaves hidden posts out: the row goes at once and comes back if the write fails.
    std::optional<RemovedRow> removed;
    if (const auto* item = feed_->cachedItem(id)) {
        removed = RemovedRow{static_cast<std::size_t>(feed_->rowOf(id)), *item};
        hideRow(id);
    }
    lastHiddenId_ = id;
    lastHiddenRow_ = removed;
    Q_EMIT lastHiddenChanged();
    writeMarks(
        {},
        [id](const QuarryBackend& backend) {
            auto result = backend.monitors().monitorPostHide(id);
            PostWrite write{result.failure(), {}, {}};
            if (result) write.posts.push_back(std::move(*result));
            return write;
        },
        hideFailed, std::move(removed));
}

void MonitorsViewModel::undoHide() {
    if (isFixture() || !lastHiddenId_) return;
    const std::string id = *std::exchange(lastHiddenId_, std::nullopt);
    const auto row = std::exchange(lastHiddenRow_, std::nullopt);
    Q_EMIT lastHiddenChanged();
    if (row && feed_->rowOf(id) < 0) {
        feed_->insertItem(std::min(row->index, static_cast<std::size_t>(feed_->rowCount())),
                          row->item);
        snapshot_.feed.push_back(row->item);
        ++snapshot_.feedCount;
        Q_EMIT countsChanged();
    }
    ++pendingWrites_;
    AsyncBridge::runWeak(
        this,
        [backend = backend_, id] {
            auto result = backend.monitors().monitorPostUnhide(id);
            PostWrite write{result.failure(), {}, {}};
            if (result) write.posts.push_back(std::move(*result));
            if (!write.error) write.unseen = backend.monitors().monitorUnseenCounts();
            return write;
        },
        [this, id](PostWrite result) {
            --pendingWrites_;
            if (result.error) {
                hideRow(id);
                setActionError(std::string(unhideFailed) + ": " + result.error->message);
                return;
            }
            setActionError(std::nullopt);
            if (result.unseen != snapshot_.unseen) {
                snapshot_.unseen = std::move(result.unseen);
                Q_EMIT countsChanged();
            }
            // A post hidden before the feed had fetched its row comes back with a load.
            if (feed_->rowOf(id) < 0) reload();
        });
}

void MonitorsViewModel::dismissHidden() {
    if (!lastHiddenId_) return;
    lastHiddenId_.reset();
    lastHiddenRow_.reset();
    Q_EMIT lastHiddenChanged();
}

void MonitorsViewModel::hideRow(const std::string& postId) {
    if (!feed_->removeItem(postId)) return;
    std::erase_if(snapshot_.feed, [&](const MonitorFeedItem& item) { return item.id() == postId; });
    --snapshot_.feedCount;
    Q_EMIT countsChanged();
}

std::vector<MonitorsViewModel::RowMark>
MonitorsViewModel::showMarks(const std::vector<RowMark>& marks) {
    std::vector<RowMark> changed;
    for (const auto& mark : marks) {
        const auto* cached = feed_->cachedItem(mark.postId);
        if (!cached || cached->caughtPost.*mark.flag == mark.shown) continue;
        changed.push_back({mark.postId, mark.flag, cached->caughtPost.*mark.flag});
        auto item = *cached;
        item.caughtPost.*mark.flag = mark.shown;
        if (auto kept = std::ranges::find(snapshot_.feed, mark.postId, &MonitorFeedItem::id);
            kept != snapshot_.feed.end())
            *kept = item;
        feed_->replaceItem(item);
    }
    return changed;
}

void MonitorsViewModel::writeMarks(std::vector<RowMark> shown,
                                   std::function<PostWrite(const QuarryBackend&)> write,
                                   std::string failed, std::optional<RemovedRow> removed) {
    ++pendingWrites_;
    AsyncBridge::runWeak(
        this,
        [backend = backend_, write = std::move(write)] {
            auto result = write(backend);
            // Read here, off the main thread: the counts scan the whole store.
            if (!result.error) result.unseen = backend.monitors().monitorUnseenCounts();
            return result;
        },
        [this, shown = std::move(shown), failed = std::move(failed), removed = std::move(removed)](
            PostWrite result) { finishWrite(shown, removed, result, failed); });
}

void MonitorsViewModel::finishWrite(const std::vector<RowMark>& shown,
                                    const std::optional<RemovedRow>& removed, PostWrite& result,
                                    const std::string& failed) {
    --pendingWrites_;
    if (result.error) {
        // The marks put back are the stored ones: nothing is left to write again.
        for (const auto& mark : shown) (void)showMarks({mark});
        if (removed && feed_->rowOf(removed->item.id()) < 0) {
            ++snapshot_.feedCount;
            feed_->insertItem(removed->index, removed->item);
            Q_EMIT countsChanged();
        }
        setActionError(failed + ": " + result.error->message);
        if (removed && lastHiddenId_ == removed->item.id()) dismissHidden();
        return;
    }
    setActionError(std::nullopt);
    // The stored marks win over what the row showed (another process may have written too).
    for (const auto& stored : result.posts) {
        if (feed_->rowOf(stored.id()) < 0) continue;
        if (stored.caughtPost.hidden) {
            hideRow(stored.id());
            continue;
        }
        // What the store holds is shown as it is; no write follows.
        (void)showMarks({{stored.id(), &CaughtPost::seen, stored.caughtPost.seen},
                         {stored.id(), &CaughtPost::starred, stored.caughtPost.starred}});
    }
    if (result.unseen != snapshot_.unseen) {
        snapshot_.unseen = std::move(result.unseen);
        Q_EMIT countsChanged();
    }
}

void MonitorsViewModel::setActionError(std::optional<std::string> message) {
    publish(this, actionError_, std::move(message), &MonitorsViewModel::actionErrorChanged);
}

void MonitorsViewModel::dismissActionError() {
    setActionError(std::nullopt);
}

void MonitorsViewModel::showActionError(std::string message) {
    setActionError(std::move(message));
}

void MonitorsViewModel::resumeGrokHealth() {
    if (isFixture()) return;
    // On a worker, as it writes the health file; the resumed health reaches the screen by the
    // Grok health refresh that follows it.
    AsyncBridge::runWeak(
        this, [backend = backend_] { (void)backend.grok().grokHealthResume(); }, [] {});
}

std::optional<MonitorFeedItem> MonitorsViewModel::feedItem(const std::string& postId) const {
    if (const auto* item = feed_->cachedItem(postId)) return *item;
    return std::nullopt;
}

std::map<std::string, std::string> MonitorsViewModel::monitorNames() const {
    std::map<std::string, std::string> names;
    for (const auto& monitor : snapshot_.monitors) names.emplace(monitor.id, monitor.name);
    return names;
}

// ---- names for the views --------------------------------------------------------------------

QString MonitorsViewModel::selectedMonitorIdText() const {
    return selectedMonitorId_ ? qText(*selectedMonitorId_) : QString();
}

void MonitorsViewModel::setSelectedMonitorIdText(const QString& id) {
    setSelectedMonitorId(id.isEmpty() ? std::nullopt : std::optional(id.toStdString()));
}

QString MonitorsViewModel::editingMonitorIdText() const {
    return editingMonitor_ ? qText(editingMonitor_->id) : QString();
}

QString MonitorsViewModel::feedMatchName() const {
    return qText(rawValue(feedMatch_));
}

void MonitorsViewModel::setFeedMatchName(const QString& name) {
    if (auto match = enumFromRaw<MonitorFeedMatch>(name.toStdString())) setFeedMatch(*match);
}

QString MonitorsViewModel::feedSortName() const {
    return qText(rawValue(feedSort_));
}

void MonitorsViewModel::setFeedSortName(const QString& name) {
    if (auto sort = enumFromRaw<MonitorFeedSort>(name.toStdString())) setFeedSort(*sort);
}

QString MonitorsViewModel::runLabelText() const {
    return qText(runLabel());
}
QString MonitorsViewModel::runCurrentStep() const {
    return qText(runActivityCurrentStep(runActivity_));
}
QString MonitorsViewModel::runThoughts() const {
    return qText(runActivityThoughts(runActivity_));
}
int MonitorsViewModel::runSearchCount() const {
    return static_cast<int>(runActivitySearchCount(runActivity_));
}
int MonitorsViewModel::runPostsRead() const {
    return static_cast<int>(runActivityPostsRead(runActivity_));
}

namespace {

template <class T> QVariant recordList(const std::vector<T>& records) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(records.size()));
    for (const auto& record : records) list.push_back(recordVariant(record));
    return list;
}

} // namespace

QVariant MonitorsViewModel::monitorsValue() const {
    return recordList(snapshot_.monitors);
}
QVariant MonitorsViewModel::runsValue() const {
    return recordList(snapshot_.runs);
}
QVariant MonitorsViewModel::unseenValue() const {
    return recordVariant(snapshot_.unseen);
}
QVariant MonitorsViewModel::grokHealthValue() const {
    return snapshot_.grokHealth ? recordVariant(*snapshot_.grokHealth) : QVariant();
}
QString MonitorsViewModel::snapshotError() const {
    return optionalText(snapshot_.error);
}
QVariant MonitorsViewModel::runActivityValue() const {
    return recordList(runActivity_);
}
QString MonitorsViewModel::actionErrorText() const {
    return optionalText(actionError_);
}
QVariant MonitorsViewModel::lastRunErrorValue() const {
    return lastRunError_ ? recordVariant(*lastRunError_) : QVariant();
}

} // namespace quarry
