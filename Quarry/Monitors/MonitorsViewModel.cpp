/*
 * Keeps the monitors, runs, counts and caught posts on screen in step with the store. In a live
 * model a change of match, sort, selection or applied words starts a whole load on a worker, while
 * a change in the store first tries a delta that reads only what moved. Both carry the LoadKey
 * they began under and are dropped if it has changed by the time they return. They share the
 * loading_ flag, so one runs at a time and loadFinished starts the one queued behind it. A fixture
 * skips all of this and filters its own snapshot at once.
 */
#include "Quarry/Monitors/MonitorsViewModel.h"

#include <algorithm>
#include <set>
#include <utility>

#include <QtCore/QTimer>

#include "Quarry/Models/Published.h"
#include "Quarry/Models/RecordVariant.h"
#include "Quarry/Monitors/CaughtPostRow.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/StoreReloadObserver.h"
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
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

// Passes the length along, so the view need not end in a null character.
QString qText(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

// The order of the steps matters: the clock comes before the presenter that uses it, a fixture's
// snapshot before the controllers that are built from it, and the controllers before the observer
// and the first load.
MonitorsViewModel::MonitorsViewModel(Source source, QuarryBackend backend, Start start,
                                     Services services, QObject* parent)
    : QObject(parent), source_(std::move(source)), backend_(std::move(backend)),
      services_(std::move(services)), feed_(new MonitorFeedListModel(this)), running_(nullptr),
      editor_(nullptr), drafting_(nullptr), searchTimer_(new QTimer(this)) {
    searchTimer_->setSingleShot(true);
    searchTimer_->setInterval(searchPause);
    connect(searchTimer_, &QTimer::timeout, this, &MonitorsViewModel::applySearch);
    if (!services_.clock) services_.clock = Clock::system();

    // Runs whenever a row is presented and takes the names and the selection as they are at that
    // moment. Rows already shown do not notice a later change of either by themselves;
    // presentationChanged tells them.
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
            // Works on a copy of the backend, so the worker does not touch this object, which
            // belongs to the main thread.
            return backend.monitors().monitorFeedItems(ids);
        });
        followRowActions();
    }

    running_ =
        new MonitorRunController(*this, backend_, {services_.reportError, services_.notifier},
                                 start.isRunning, start.lastRunError, snapshot_.runActivity);
    // A live model's snapshot is still empty here, so editFirstMonitor hands over a monitor only
    // for a fixture that has one. The check for empty also keeps front() from being called on an
    // empty list.
    editor_ = new MonitorEditorController(*this, backend_, start.showCreate,
                                          start.editFirstMonitor && !snapshot_.monitors.empty()
                                              ? std::optional<Monitor>(snapshot_.monitors.front())
                                              : std::nullopt);
    drafting_ = new MonitorDraftingController(*this, backend_, services_.grokHealthSnapshot);
    // Set before the first load starts, since loadKey() puts both into that load's key.
    feedMatch_ = snapshot_.feedMatch;
    feedSort_ = snapshot_.feedSort;

    if (!isFixture()) {
        // Another process's change loads on a worker: the feed of a large store takes a while.
        observer_ = new StoreReloadObserver(
            [guard = QPointer<MonitorsViewModel>(this)] {
                // The observer may call after the model is gone; the guard is null then and
                // nothing happens.
                if (guard) guard->followStoreChange();
            },
            this);
        // A run of this screen writes its new posts as it goes: they show as they come.
        observer_->followOwnNoticesWhile([this] { return running_->hasTasks(); });
        observer_->start(QuarryPaths::support(backend_.environment()));
        // The window's first frame never waits for the store's decode.
        startLoad(ReloadCause::other);
    }
}

MonitorsViewModel::~MonitorsViewModel() = default;

// Lets the list model's row actions correct the snapshot in place, so that hiding or restoring a
// post changes the counts without a load.
void MonitorsViewModel::followRowActions() {
    MonitorFeedListModel::RowActions actions{backend_, services_.clock};
    actions.shown = [this](const MonitorFeedItem& item) {
        if (auto kept = std::ranges::find(snapshot_.feed, item.id(), &MonitorFeedItem::id);
            kept != snapshot_.feed.end())
            *kept = item;
    };
    // The count falls even if nothing is erased: it covers the whole feed, while snapshot_.feed
    // holds just the rows that came with a load. A post further down the list is counted but not
    // kept here.
    actions.removed = [this](const std::string& postId) {
        std::erase_if(snapshot_.feed,
                      [&](const MonitorFeedItem& item) { return item.id() == postId; });
        --snapshot_.feedCount;
        Q_EMIT countsChanged();
    };
    // The post goes to the end and not to its former place. That does not disturb a live feed's
    // order, which is the list model's own; visibleFeedIds reads it there.
    actions.restored = [this](const MonitorFeedItem& item) {
        snapshot_.feed.push_back(item);
        ++snapshot_.feedCount;
        Q_EMIT countsChanged();
    };
    actions.unseen = [this](MonitorUnseenCountsResult unseen) {
        if (unseen == snapshot_.unseen) return;
        snapshot_.unseen = std::move(unseen);
        Q_EMIT countsChanged();
    };
    actions.reload = [this] { reload(); };
    feed_->setRowActions(std::move(actions));
}

// ---- snapshot -----------------------------------------------------------------------------

namespace {

// Rows read by a load, so the first screen shows rows at once; the rest come as they are shown.
constexpr std::int64_t firstPageRows = 40;

} // namespace

// What another process's change came to, read on a worker.
struct MonitorsViewModel::StoreDelta {
    // The key the read began under; the delta is shown only if it is still the current one.
    LoadKey key;
    std::int64_t revision = 0;
    // When the store could not tell what moved.
    std::optional<MonitorsSnapshot> whole;
    // What moved, by kind and id. Left empty when `whole` is set.
    LeadStoreChanges changes;
    // The feed's first rows, as many as were shown and the posts that moved.
    std::optional<MonitorFeedWindow> feed;
    // Means something only along with `feed`; without it the snapshot keeps its own count.
    std::int64_t feedCount = 0;
    std::optional<std::int64_t> searchCount;
    // This and the two below stay absent when their part was not read, and the snapshot then keeps
    // what it has.
    std::optional<std::vector<Monitor>> monitors;
    std::optional<std::vector<MonitorRun>> runs;
    std::optional<MonitorUnseenCountsResult> unseen;
};

// The rows, the probe for the next row, the search count and the later pages are all asked for
// through this one request, so they describe the same feed. The words to find are not part of it
// and go beside it in each call.
MonitorFeedRequest MonitorsViewModel::feedRequest(const LoadKey& key) {
    return MonitorFeedRequest{key.selected, key.match,    key.sort, false, false,
                              std::nullopt, std::nullopt, true,     true};
}

// Decides how far down a load reads, so that a reload neither shortens the list under the reader
// nor grows it. With 100 rows shown and 5 moved under the same key the limit is 105, ending at the
// last row shown; with 10 shown and 5 moved it is the first page's 40.
MonitorsViewModel::FeedRows MonitorsViewModel::rowsToLoad(const LoadKey& key,
                                                          std::int64_t moved) const {
    // The sort is left out on purpose: another order holds the same posts, and that case is
    // handled apart below.
    const bool samePosts = shownKey_ && shownKey_->match == key.match &&
                           shownKey_->selected == key.selected && shownKey_->text == key.text;
    if (!samePosts || feed_->count() == 0) return {firstPageRows, std::nullopt};
    // A new order of the same posts shows as many rows, so the view keeps its place.
    if (shownKey_->sort != key.sort)
        return {std::max<std::int64_t>(firstPageRows, feed_->count()), std::nullopt};
    // The last row shown bounds the read from below, so the room for `moved` can only be filled by
    // rows above it.
    return {std::max<std::int64_t>(firstPageRows, feed_->count() + moved), feed_->lastRow()};
}

// Reads the first rows, then asks for the one post that follows `through` and cuts the window
// there. With A B C shown, N new on top and D after C, a limit of 5 reads N A B C D; the probe
// finds D, and N A B C remain.
MonitorFeedWindow MonitorsViewModel::feedRows(const QuarryBackend& backend, const LoadKey& key,
                                              const FeedRows& rows) {
    auto window =
        backend.monitors().monitorFeedWindow(feedRequest(key), std::nullopt, rows.limit, key.text);
    if (!rows.through) return window;
    // The rows shown stay as they are at the end: nothing past the last is added.
    const auto next =
        backend.monitors().monitorFeedWindow(feedRequest(key), rows.through, 1, key.text);
    // Nothing follows the last row shown, so the window has nothing to cut.
    if (next.items.empty()) return window;
    const auto cut = std::ranges::find(window.items, next.items.front().id(), &MonitorFeedItem::id);
    // The next post lies beyond the limit, so the window ended before reaching it and keeps its
    // own `more`.
    if (cut == window.items.end()) return window;
    window.items.erase(cut, window.items.end());
    // The post just cut off is known to exist, so the feed goes on whatever the window said.
    window.more = true;
    return window;
}

// Runs on a worker, hence static: everything it needs comes in as arguments, and the result is
// handed back whole.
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
    // Without words the count stays absent, which is different from a count of zero.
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

// Returns at once; the snapshot changes later, in the callback on the main thread. A caller must
// not expect fresh data after the call.
void MonitorsViewModel::startLoad(ReloadCause cause) {
    if (isFixture()) return;
    // One load at a time; asks meanwhile make one more after it.
    if (loading_) {
        // A queued load for any other cause refreshes the Grok health controller after it.
        againCause_ = loadAgain_ && againCause_ == ReloadCause::other ? againCause_ : cause;
        // However many asks arrive during a load, one load follows. If their causes are
        // grokHealthRefresh, other, grokHealthRefresh, the queued cause ends as other, because
        // once it is other it stays so.
        loadAgain_ = true;
        return;
    }
    loading_ = true;
    // The key, the time and the rows to read are taken here, before the worker starts, since they
    // come from members that only the main thread may read.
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
            // Called for a dropped result too. Otherwise loading_ would stay set and every later
            // ask would be queued behind a load that has already ended.
            loadFinished();
        });
}

// Clears loading_ before it starts the queued load, or startLoad would merely queue it again.
void MonitorsViewModel::loadFinished() {
    loading_ = false;
    if (std::exchange(loadAgain_, false)) {
        startLoad(againCause_);
        return;
    }
}

// Asks the store what moved since the revision shown and reads only those parts.
void MonitorsViewModel::followStoreChange() {
    if (isFixture()) return;
    // Before the first load there is no revision to compare with, and during a load the delta
    // would start from a snapshot about to be replaced. In both cases a whole load is asked for,
    // queued if one is running.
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
            // Compares with the revision of the snapshot on screen, so changes that arrived over
            // several notices come back together.
            auto changes = backend.monitors().storeChangesSince(shown);
            if (!changes) {
                // The rows were worked out with no room for new ones, as the number moved was not
                // known yet. A whole load cannot know it either and adds one batch.
                delta.whole =
                    loadFrom(backend, key, now,
                             {rows.limit + MonitorFeedListModel::batchSize, rows.through});
                return delta;
            }
            delta.revision = changes->revision;
            // Changes to leads or accounts alone do not count here: they leave the feed's window
            // unread, and showDelta reads again just the cached rows they touch.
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
            // Moved last, because the tests above still read it.
            delta.changes = std::move(*changes);
            return delta;
        },
        [this](StoreDelta delta) {
            // A dropped delta leaves snapshot_.revision where it was, so what it found is not
            // marked as shown.
            if (delta.key == loadKey()) showDelta(std::move(delta));
            loadFinished();
        });
}

// Puts the parts that were read into the snapshot and leaves the others alone. Runs on the main
// thread, before loadFinished clears loading_.
void MonitorsViewModel::showDelta(StoreDelta delta) {
    if (delta.whole) {
        // Every kept row is read again with it: the store could not name what moved.
        showLoaded(std::move(*delta.whole), ReloadCause::other);
        return;
    }
    if (observer_) observer_->setShownRevision(delta.revision);
    snapshot_.revision = delta.revision;
    // The revision moved on but none of the tracked parts did: the new revision is kept, and no
    // signal or Grok health refresh follows.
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
    // The item may be missing, so the author is checked only when there is one; the post and lead
    // checks need just the id.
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
        // Moves the items away, so the ids and the rows to spare from a second read are collected
        // before it.
        feed_->setRows(std::move(ids), std::move(delta.feed->items), delta.feed->more);
    }
    feed_->refetch(touched);
    announceSnapshot(pruned, namesBefore);
    afterLoad(ReloadCause::other);
}

void MonitorsViewModel::reload() {
    reloadFor(ReloadCause::other);
}

// The observer holds the reload back until writes have paused, so a burst of them costs one load.
// Without an observer the model is a fixture, for which reload does nothing.
void MonitorsViewModel::scheduleReload() {
    if (observer_)
        observer_->scheduleReload();
    else
        reload();
}

void MonitorsViewModel::grokHealthRefreshed() {
    // The controller's refresh that this model asked for: the snapshot is already fresh.
    if (refreshingGrokHealth_) return;
    // The cause travels with the load and makes afterLoad stop there, so the controller's refresh
    // does not lead to another refresh.
    reloadFor(ReloadCause::grokHealthRefresh);
}

// Ties a loop between model and controller that two checks keep from running on: the cause of a
// load that a controller refresh asked for, and refreshingGrokHealth_ for a refresh this model
// asked for.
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

// The observer learns the revision before any signal goes out, and the snapshot is in place before
// loadedChanged, so whoever hears that signal finds the data there.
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
    // Covers only the call below: a lastRefreshChanged emitted inside it is ignored. One that
    // arrives later starts a single load, whose cause ends the round.
    refreshingGrokHealth_ = true;
    // The load has just read the status on its worker.
    services_.refreshGrokHealth(snapshot_.grokHealth);
    refreshingGrokHealth_ = false;
}

// Replaces the whole snapshot and brings the selection and the feed's rows in line with it before
// anything is announced.
void MonitorsViewModel::setSnapshot(MonitorsSnapshot snapshot) {
    // Taken before the old snapshot goes, so that the names can be compared with the new ones.
    const auto namesBefore = monitorNames();
    snapshot_ = std::move(snapshot);
    // selectedMonitor() already searches the new monitors here, so a selected id without a monitor
    // means that it is gone.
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
        // Set after the comparison above, so the page fetch is replaced only when the filter or
        // order changed. rowsToLoad and searchCount rely on it to know which feed the list shows.
        shownKey_ = loadKey();
        // The list model keeps the ids from here on.
        feed_->setRows(std::exchange(snapshot_.feedIds, {}), snapshot_.feed, snapshot_.feedMore);
        // The other rows kept may have moved too (a run's catches, another process's change).
        std::set<std::string> kept;
        for (auto& id : feed_->cachedIds()) kept.insert(std::move(id));
        // These rows have just been read with the snapshot; only the other cached ones need
        // another read.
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
    // Comes after the rows and the selection are settled, because a connected view reads the
    // properties while the signal is being emitted.
    Q_EMIT snapshotChanged();
    Q_EMIT countsChanged();
    if (pruned) {
        // Still inside a load's callback, so loading_ is set and the startLoad below only queues.
        // loadFinished then starts it under the key without a selection.
        Q_EMIT selectedMonitorIdChanged();
        // The feed was the gone monitor's: the feed of all comes next.
        startLoad(ReloadCause::other);
    }
    Q_EMIT runLabelChanged();
}

// Null both without a selection and when the selected id has no monitor, so callers looking for a
// gone monitor test the id as well. The pointer goes into snapshot_.monitors and must not be kept
// past the next change of the snapshot.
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

// Ignores the selection and the search in both cases; the number of posts found is searchCount's.
std::int64_t MonitorsViewModel::feedCount() const {
    return isFixture() ? static_cast<std::int64_t>(snapshot_.feed.size()) : snapshot_.feedCount;
}

// An item must pass both filters, and an unset filter lets everything pass. With "m1" selected, a
// post caught by m1 and m2 stays and one caught by m2 alone goes.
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
    // Starting a running timer begins its wait anew. With keys at 0, 200 and 400 ms, the pause of
    // 350 ms ends at 750 ms and the feed is narrowed once.
    searchTimer_->start();
}

void MonitorsViewModel::clearSearch() {
    searchTimer_->stop();
    if (!searchTyped_.isEmpty()) {
        searchTyped_.clear();
        Q_EMIT searchTextChanged();
    }
    // Needed even when the typed text is already empty: the user may have just deleted it, with
    // the old words still applied and the timer not yet run out.
    applySearch();
}

void MonitorsViewModel::applySearch() {
    searchTimer_->stop();
    const std::string typed = searchTyped_.toStdString();
    std::optional<std::string> words;
    // Text that gives no needle turns the filter off instead of searching for nothing.
    if (FeedTextSearch::needle(typed)) words = Text::trimWhitespaceAndNewlines(typed);
    // Compared after trimming, so a space typed behind the same words starts no load.
    if (words == appliedSearch_) return;
    appliedSearch_ = std::move(words);
    if (isFixture())
        feed_->setItems(visibleFeedItems());
    else
        startLoad(ReloadCause::other);
    // In a live model the old count stops being valid at once: searchCount() answers with nothing
    // until the load under the new words is shown.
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
    // A run still going counts by its start. One that ran from 10:00 to 10:05 therefore comes out
    // later than one started at 10:03 that has not finished.
    const auto timeOf = [](const MonitorRun& run) {
        return run.finishedAt.value_or(run.startedAt);
    };
    for (const auto& run : snapshot_.runs) {
        if (run.monitorId != monitorId) continue;
        // The strict comparison keeps the earlier entry when two times are equal.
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
    // The id is not checked against the monitors; one that matches none is dropped when the next
    // snapshot arrives.
    if (id == selectedMonitorId_) return;
    selectedMonitorId_ = std::move(id);
    if (isFixture())
        feed_->setItems(visibleFeedItems());
    else
        startLoad(ReloadCause::other);
    // Rows on screen depend on the selection through the presenter, so they are refreshed now and
    // do not wait for the load.
    feed_->presentationChanged();
    Q_EMIT selectedMonitorIdChanged();
    Q_EMIT runLabelChanged();
}

// In a fixture the value changes and its signal goes out, but the reload does nothing and the feed
// keeps its posts.
void MonitorsViewModel::setFeedMatch(MonitorFeedMatch match) {
    if (publish(this, feedMatch_, match, &MonitorsViewModel::feedMatchChanged)) reload();
}

void MonitorsViewModel::setFeedSort(MonitorFeedSort sort) {
    if (publish(this, feedSort_, sort, &MonitorsViewModel::feedSortChanged)) reload();
}

void MonitorsViewModel::resumeGrokHealth() {
    if (isFixture()) return;
    // On a worker, as it writes the health file; the resumed health reaches the screen by the
    // Grok health refresh that follows it.
    AsyncBridge::runWeak(
        this, [backend = backend_] { (void)backend.grok().grokHealthResume(); }, [] {});
}

// Finds only posts whose rows the list model has cached; one whose id alone is known gives
// nothing.
std::optional<MonitorFeedItem> MonitorsViewModel::feedItem(const std::string& postId) const {
    if (const auto* item = feed_->cachedItem(postId)) return *item;
    return std::nullopt;
}

std::map<std::string, std::string> MonitorsViewModel::monitorNames() const {
    std::map<std::string, std::string> names;
    // emplace keeps the first entry, so if an id appeared twice the earlier monitor's name would
    // stand.
    for (const auto& monitor : snapshot_.monitors) names.emplace(monitor.id, monitor.name);
    return names;
}

// ---- names for the views --------------------------------------------------------------------

QString MonitorsViewModel::selectedMonitorIdText() const {
    return selectedMonitorId_ ? qText(*selectedMonitorId_) : QString();
}

void MonitorsViewModel::setSelectedMonitorIdText(const QString& id) {
    // The property has no null, so the empty string stands for no selection, in both directions.
    setSelectedMonitorId(id.isEmpty() ? std::nullopt : std::optional(id.toStdString()));
}

QString MonitorsViewModel::feedMatchName() const {
    return qText(rawValue(feedMatch_));
}

void MonitorsViewModel::setFeedMatchName(const QString& name) {
    // A name that is no known value is ignored: the filter stays and no signal is sent.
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

namespace {

// Converts every record at each call, so each read of a property built on it costs a full copy of
// the list.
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
    // An invalid QVariant tells the view that no status has been read, as in a live model before
    // its first load.
    return snapshot_.grokHealth ? recordVariant(*snapshot_.grokHealth) : QVariant();
}
QString MonitorsViewModel::snapshotError() const {
    return optionalText(snapshot_.error);
}

} // namespace quarry
