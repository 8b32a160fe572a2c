/*
 * Keeps the inbox's filters, selection and cached details on the main thread and reads the store
 * on workers. startLoad copies what a load needs into the worker, loadFrom and listFrom read the
 * list, and show puts the result into the rows model and the snapshot before snapshotChanged goes
 * out. One load runs at a time, and its result is shown only if the filters are still those it was
 * read under. Details take their own path: selectedDetail answers from the cache and has
 * loadDetail fetch what is lacking or stale. The rest turns this state into labels and menu
 * entries.
 */
#include "Quarry/Inbox/LeadInboxViewModel.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <QtCore/QPointer>

#include "Quarry/Inbox/LeadInboxDefaults.h"
#include "Quarry/Inbox/LeadInboxTimeLabels.h"
#include "Quarry/Models/Published.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/StoreReloadObserver.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Drafting/ReplyDrafter.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/FreedMemory.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

// The length is passed along, so the raw word needs no terminating zero.
template <class E> QString nameOf(E value) {
    const auto raw = rawValue(value);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// The view has no value for "none" and sends an empty string. It becomes an absent filter here,
// which is how the menu entries with the value "" clear the monitor or the tag.
std::optional<std::string> optionalFrom(const QString& s) {
    if (s.isEmpty()) return std::nullopt;
    return s.toStdString();
}

QVariantMap option(const QString& value, const QString& label) {
    return {{"value", value}, {"label", label}};
}

// A menu entry for one state of a filter: named by its stored word, compared by its value.
template <class E> QVariantMap filterOption(E value, const QString& label) {
    auto entry = option(nameOf(value), label);
    entry.insert(QStringLiteral("filter"), static_cast<int>(value));
    return entry;
}

QStringList texts(const std::vector<std::string>& list) {
    QStringList out;
    for (const auto& s : list) out << text(s);
    return out;
}

} // namespace

// Order matters here: backend_ and clock_ are declared before rows_ and export_, which are built
// from them, and shown_ is set before the reload, since startLoad drops the request while it is
// false. With FirstLoad::whenShown no list is read until shown() is called.
LeadInboxViewModel::LeadInboxViewModel(QuarryBackend backend, std::shared_ptr<Clock> clock,
                                       std::optional<std::filesystem::path> storeRoot,
                                       QObject* parent, FirstLoad firstLoad)
    : QObject(parent), backend_(std::move(backend)), clock_(std::move(clock)),
      rows_(new LeadInboxRowsModel(
          [backend = backend_, clock = clock_](const std::vector<std::string>& ids) {
              // The backend and clock are captured as copies, so a row fetch does not reach into
              // the view model. The time is taken anew at each fetch.
              return backend.leads().leadInboxRows(ids, clock->now());
          },
          clock_, this)),
      export_(new LeadInboxExport(
          backend_, clock_, [this] { return currentFilter(); }, this)) {
    // The menu labels follow the filters, and the monitor's label also needs the names that come
    // with a snapshot.
    for (auto signal : {&LeadInboxViewModel::filtersChanged, &LeadInboxViewModel::snapshotChanged})
        connect(this, signal, this, &LeadInboxViewModel::headerChanged);
    // A newly selected lead, a new list and an arriving detail can each change what the pane
    // shows.
    for (auto signal : {&LeadInboxViewModel::selectedChanged, &LeadInboxViewModel::snapshotChanged,
                        &LeadInboxViewModel::detailsChanged})
        connect(this, signal, this, &LeadInboxViewModel::refreshDetail);
    // The selected lead's row may arrive after it was chosen.
    connect(rows_, &LeadInboxRowsModel::rowsArrived, this, &LeadInboxViewModel::refreshDetail);
    firstLoading_ = true;
    shown_ = firstLoad == FirstLoad::now;
    reload();
    if (storeRoot) {
        // Another process's change is followed on a worker.
        observer_ = new StoreReloadObserver(
            [guard = QPointer<LeadInboxViewModel>(this)] {
                // The guard turns null when the view model is destroyed, so a late notice does
                // nothing.
                if (guard) guard->followStoreChange();
            },
            this);
        observer_->start(*storeRoot);
    }
}

LeadInboxViewModel::~LeadInboxViewModel() = default;

// startLoad compares a finished load's filter with a fresh one made here, so the result must
// depend on the filter fields alone. A time or a running number in it would make each load look
// overtaken.
LeadInboxFilter LeadInboxViewModel::currentFilter() const {
    LeadInboxFilter filter{};
    // A query of nothing but spaces counts as no search; any other is sent as typed, untrimmed.
    if (!Text::isBlank(query_)) filter.query = query_;
    filter.state = state_;
    filter.reply = reply_;
    filter.sourceMonitorId = sourceMonitorId_;
    filter.tag = tag_;
    filter.age = age_;
    filter.sort = sort_;
    // One page; a load reads as many as are listed already.
    filter.limit = LeadInboxRowsModel::batchSize;
    return filter;
}

// T is deduced from both arguments, so each setter first converts the view's value to the exact
// type of its field.
template <class T> void LeadInboxViewModel::setFilter(T& field, T value) {
    publish(this, field, std::move(value), &LeadInboxViewModel::filtersChanged);
}

void LeadInboxViewModel::setQuery(const QString& query) {
    setFilter(query_, query.toStdString());
}

// The view's mirrors follow the store's enumerations value for value.
static_assert(static_cast<int>(LeadInboxViewModel::InboxState::All) ==
              static_cast<int>(LeadInboxState::all));
// The setters and getters cast between the two sides by number, so a value inserted into one side
// alone would select the wrong filter without a word. Checking a late value catches that: the
// insertion shifts it and the build stops.
static_assert(static_cast<int>(LeadInboxViewModel::ReplyState::Replied) ==
              static_cast<int>(LeadReplyFilter::replied));
static_assert(static_cast<int>(LeadInboxViewModel::AgeWindow::Any) ==
              static_cast<int>(LeadAgeWindow::any));
static_assert(static_cast<int>(LeadInboxViewModel::SortOrder::OldestPost) ==
              static_cast<int>(LeadInboxSort::oldestPost));
static_assert(static_cast<int>(LeadInboxViewModel::SortOrder::Reposts) ==
              static_cast<int>(LeadInboxSort::reposts));

void LeadInboxViewModel::setStateFilter(InboxState state) {
    setFilter(state_, static_cast<LeadInboxState>(state));
}
void LeadInboxViewModel::setReplyFilter(ReplyState reply) {
    setFilter(reply_, static_cast<LeadReplyFilter>(reply));
}
void LeadInboxViewModel::setAgeFilter(AgeWindow age) {
    setFilter(age_, static_cast<LeadAgeWindow>(age));
}
void LeadInboxViewModel::setSortOrder(SortOrder sort) {
    setFilter(sort_, static_cast<LeadInboxSort>(sort));
}

QString LeadInboxViewModel::sourceMonitorIdText() const {
    return optionalText(sourceMonitorId_);
}
void LeadInboxViewModel::setSourceMonitorIdText(const QString& id) {
    setFilter(sourceMonitorId_, optionalFrom(id));
}
QString LeadInboxViewModel::tagText() const {
    return optionalText(tag_);
}
void LeadInboxViewModel::setTagText(const QString& tag) {
    setFilter(tag_, optionalFrom(tag));
}

QString LeadInboxViewModel::selectedLeadIdText() const {
    return optionalText(selectedLeadId_);
}

// The sort order is left out, as it reorders the list without shortening it. The Archived and All
// tabs count as narrowed even with no other filter set.
bool LeadInboxViewModel::narrowed(const LeadInboxFilter& filter) {
    return !Text::isBlank(filter.query.value_or("")) || filter.sourceMonitorId || filter.tag ||
           filter.reply != LeadReplyFilter::all || filter.age != LeadAgeWindow::any ||
           filter.state != LeadInboxState::active;
}

std::optional<std::int64_t> LeadInboxViewModel::listedFromCounts(const LeadInboxFilter& filter,
                                                                 const LeadInboxCounts& counts) {
    // Only a filter of the state alone is counted by the kept counters.
    auto stateOnly = filter;
    stateOnly.state = LeadInboxState::active;
    if (narrowed(stateOnly)) return std::nullopt;
    switch (filter.state) {
    case LeadInboxState::active:
        return counts.active;
    case LeadInboxState::archived:
        return counts.archived;
    default:
        // With 12 active and 5 archived leads the All tab lists 17.
        return counts.active + counts.archived;
    }
}

LeadInboxViewModel::Listed LeadInboxViewModel::listFrom(const QuarryBackend& backend,
                                                        const LeadInboxFilter& filter,
                                                        std::size_t rows, Timestamp now) {
    auto read = filter;
    // A load starts at the top and takes `rows` leads in one read, whatever cursor or limit the
    // filter came with.
    read.cursor.reset();
    read.limit = static_cast<std::int64_t>(rows);
    // The narrowed list's size is counted only where the kept counters cannot tell it.
    const bool count = narrowed(filter) && !listedFromCounts(filter, LeadInboxCounts{});
    auto window = backend.leads().leadInboxWindow(read, now, count);
    Listed listed;
    listed.list.availableFilters = std::move(window.page.availableFilters);
    listed.list.counts = window.page.counts;
    listed.list.ids.reserve(window.page.leads.size());
    // The ids are copied before the rows are moved out below; the other way round this loop would
    // find no rows.
    for (const auto& row : window.page.leads) listed.list.ids.push_back(row.lead.id);
    listed.more = window.page.nextCursor.has_value();
    // A size counted by the read comes first, then the one the counters give. If neither is there
    // it stays absent, and headerSummary falls back to the ids held.
    listed.listed = window.listed ? window.listed : listedFromCounts(filter, window.page.counts);
    listed.rows = std::move(window.page.leads);
    return listed;
}

LeadInboxRowsModel::PageFetch LeadInboxViewModel::pageFetch(QuarryBackend backend,
                                                            std::shared_ptr<Clock> clock,
                                                            LeadInboxFilter filter) {
    // The returned function owns its backend, clock and filter, so it stays valid apart from the
    // view model and keeps reading under the filter it was made with, even after the fields have
    // changed.
    return [backend = std::move(backend), clock = std::move(clock),
            filter = std::move(filter)](std::size_t offset, int limit) {
        auto page = filter;
        // The cursor is the offset written in decimal: offset 100 gives "100".
        page.cursor = std::to_string(offset);
        page.limit = limit;
        // The list's size was settled by the load, so a page does not ask for the count again.
        auto window = backend.leads().leadInboxWindow(page, clock->now(), false);
        return LeadInboxRowsModel::Page{std::move(window.page.leads),
                                        window.page.nextCursor.has_value()};
    };
}

std::size_t LeadInboxViewModel::rowsToRead() const {
    // What is listed already, to the page: a reload keeps the rows scrolled through.
    constexpr std::size_t page = LeadInboxRowsModel::batchSize;
    // Rounds up to whole pages, with one page as the least. Were a page 50 rows, 0 ids would read
    // 50, and 120 ids would read 150: 120 + 49 is 169, which holds 3 full pages.
    return std::max(page, (rows_->ids().size() + page - 1) / page * page);
}

LeadInboxViewModel::Loaded LeadInboxViewModel::loadFrom(const QuarryBackend& backend,
                                                        const LeadInboxFilter& filter,
                                                        std::size_t rows, Timestamp now,
                                                        const std::set<std::string>& cached) {
    Loaded loaded;
    // First, so that a write landing during the load is never taken as shown.
    loaded.revision = backend.monitors().storeRevision();
    loaded.filter = filter;
    // The id list is complete once this returns, so leaving cached rows out below does not shorten
    // it.
    loaded.listed = listFrom(backend, filter, rows, now);
    // The rows come with the list, so that it opens with rows rather than placeholders; those
    // cached already are fetched again only where the store says they moved.
    std::erase_if(loaded.listed.rows,
                  [&](const LeadInboxRow& row) { return cached.count(row.lead.id) > 0; });
    for (const auto& monitor : backend.monitors().monitorList().monitors)
        loaded.monitorNames[monitor.id] = monitor.name;
    return loaded;
}

// The callback is queued before startLoad decides anything, so it is kept when a load is already
// running or the inbox has not been shown, and runs after the load that follows.
void LeadInboxViewModel::reload(std::function<void()> then) {
    if (then) afterLoad_.push_back(std::move(then));
    startLoad();
}

void LeadInboxViewModel::shown() {
    // Only the first showing starts a load. With FirstLoad::now the flag is already true and this
    // does nothing.
    if (std::exchange(shown_, true)) return;
    startLoad();
}

void LeadInboxViewModel::startLoad() {
    // Before the first showing every ask is met by the load that showing starts.
    if (!shown_) return;
    // One load at a time; asks meanwhile get one more after it.
    if (loading_) {
        // A flag rather than a count: ten requests during one load lead to one further load, which
        // reads the filters as they stand then.
        loadAgain_ = true;
        return;
    }
    loading_ = true;
    std::set<std::string> cached;
    for (const auto& id : rows_->ids())
        if (rows_->cached(id)) cached.insert(id);
    // The captures are evaluated here, before the work is handed over, so the worker gets its own
    // filter, row count, time, revision and cached ids and reads no member that the main thread
    // may be changing.
    AsyncBridge::runWeak(
        this,
        [backend = backend_, filter = currentFilter(), rows = rowsToRead(), now = clock_->now(),
         since = shownRevision_, cached = std::move(cached)] {
            auto changes = backend.monitors().storeChangesSince(since);
            auto loaded = loadFrom(backend, filter, rows, now, cached);
            loaded.changes = std::move(changes);
            return loaded;
        },
        [this](Loaded loaded) {
            // Cleared before anything else, since the startLoad below would otherwise take this
            // load as still running and only set loadAgain_.
            loading_ = false;
            // A list under other filters was overtaken by their own load.
            if (loaded.filter == currentFilter()) show(std::move(loaded));
            // A dropped result leaves shownRevision_ alone, so the next load asks for changes
            // since the last list really shown. The callbacks stay queued until no further load is
            // wanted.
            if (std::exchange(loadAgain_, false)) {
                startLoad();
                return;
            }
            // The queue is emptied before its callbacks run, so one that asks for another reload
            // adds to a new queue and not to the one being walked.
            for (auto& then : std::exchange(afterLoad_, {})) then();
        });
}

void LeadInboxViewModel::show(Loaded loaded) {
    shownRevision_ = loaded.revision;
    if (observer_) observer_->setShownRevision(loaded.revision);
    // An empty map keeps the names known so far, which sourceMonitorLabel falls back on.
    if (loaded.monitorNames.empty()) loaded.monitorNames = snapshot_.monitorNames;
    snapshot_.monitorNames = std::move(loaded.monitorNames);
    // Only what moved is fetched again; a change the store cannot itemise refreshes every
    // cached row.
    if (loaded.changes)
        rows_->refetch(rows_->cachedIdsTouching(loaded.changes->leads, loaded.changes->caughtPosts,
                                                loaded.changes->accounts));
    else
        rows_->refetchAll();
    // Must come before setList: its snapshotChanged makes the view read `loading`, `isEmpty` and
    // the header line again, and these depend on the flag.
    firstLoading_ = false;
    // The pages past these read under the filter shown.
    rows_->setPageFetch(pageFetch(backend_, clock_, loaded.filter));
    setList(std::move(loaded.listed));
    // The list replaced was freed just now, in blocks all over the heap.
    returnFreedMemory();
}

void LeadInboxViewModel::setList(Listed listed) {
    // The rows model keeps the ids.
    rows_->setIds(std::exchange(listed.list.ids, {}), listed.more);
    rows_->putFetched(std::move(listed.rows));
    // The size, the counters and the pruned selection are all in place before snapshotChanged goes
    // out, so its listeners do not meet a new list beside an old selection.
    listed_ = listed.listed;
    snapshot_.list = std::move(listed.list);
    pruneSelection();
    Q_EMIT snapshotChanged();
}

void LeadInboxViewModel::refreshTimes() {
    rows_->refreshTimes();
    refreshDetail();
}

void LeadInboxViewModel::pruneSelection() {
    const auto& ids = rows_->ids();
    // If the selected lead has left the list, the first one takes its place, or none when the list
    // is empty: with a and b listed and c selected, a becomes selected. leadChosen is not sent, as
    // nobody chose it.
    if (!selectedLeadId_ || !rows_->contains(*selectedLeadId_))
        setSelectedLeadId(ids.empty() ? std::nullopt : std::optional<std::string>(ids.front()));
    std::set<std::string> kept;
    for (const auto& id : selection_)
        if (rows_->contains(id)) kept.insert(id);
    setSelection(std::move(kept));
}

void LeadInboxViewModel::setSelectedLeadId(std::optional<std::string> id) {
    // Stopping here when nothing was published spares the rows model a repeated mark and a
    // needless row request.
    if (!publish(this, selectedLeadId_, std::move(id), &LeadInboxViewModel::selectedChanged))
        return;
    rows_->setSelected(selectedLeadId_);
    // The detail pane needs its row even where the list has not scrolled.
    if (selectedLeadId_) rows_->request(*selectedLeadId_);
}

void LeadInboxViewModel::setSelection(std::set<std::string> selection) {
    if (publish(this, selection_, std::move(selection), &LeadInboxViewModel::selectionChanged))
        rows_->setChecked(selection_);
}

void LeadInboxViewModel::setUndo(std::optional<UndoToast> undo) {
    publish(this, undo_, std::move(undo), &LeadInboxViewModel::undoChanged);
}

// Null when no lead is selected or its row has not been fetched. The row belongs to the rows
// model's cache, so use it at once and do not keep the pointer.
const LeadInboxRow* LeadInboxViewModel::selectedRow() const {
    return selectedLeadId_ ? rows_->cached(*selectedLeadId_) : nullptr;
}

std::optional<LeadGetResult> LeadInboxViewModel::selectedDetail() {
    if (!selectedLeadId_) return std::nullopt;
    const auto& id = *selectedLeadId_;
    const auto it = snapshot_.details.find(id);
    // A stale detail starts a fetch but is still returned below. `it` stays valid across the call,
    // because a std::map keeps its iterators when entries are added.
    if (it == snapshot_.details.end() || staleDetails_.count(id)) loadDetail(id);
    if (it != snapshot_.details.end()) return it->second;
    return std::nullopt;
}

// Callers that ask for the same id while a fetch runs share it: the first starts the worker, the
// others only add themselves to the waiting list and get the same answer.
void LeadInboxViewModel::loadDetail(const std::string& id, DetailDone then) {
    auto& waiting = detailsWanted_[id];
    const bool underWay = !waiting.empty();
    // An empty waiter marks the fetch as under way.
    waiting.push_back(then ? std::move(then) : DetailDone([](const auto&) {}));
    if (underWay) return;
    AsyncBridge::runWeak(
        this,
        [backend = backend_, id, now = clock_->now()] {
            auto detail = backend.leads().leadGet(id, now);
            return detail ? std::optional(std::move(*detail)) : std::nullopt;
        },
        [this, id](std::optional<LeadGetResult> detail) {
            // The waiters are taken out and the entry erased before any of them runs, so one that
            // asks for this id again starts a new fetch instead of joining a finished one.
            auto waiters = std::move(detailsWanted_[id]);
            detailsWanted_.erase(id);
            staleDetails_.erase(id);
            if (detail) snapshot_.details[id] = *detail;
            // The detail is cached and its stale mark gone by now, so a listener that calls
            // selectedDetail gets it without another fetch.
            if (detail) Q_EMIT detailsChanged();
            for (const auto& done : waiters) done(detail);
        });
}

void LeadInboxViewModel::forgetDetail(const std::string& id) {
    // A detail not in the cache needs no mark, since selectedDetail fetches a missing one anyway.
    if (!snapshot_.details.count(id)) return;
    staleDetails_.insert(id);
    // Only the selected lead is fetched right away; another waits until it is selected and
    // selectedDetail meets its mark.
    if (selectedLeadId_ == id) loadDetail(id);
}

void LeadInboxViewModel::select(const QString& leadId) {
    setSelectedLeadId(leadId.toStdString());
    // Choosing the lead that is already selected changes nothing above, so the pane is refreshed
    // here explicitly. leadChosen likewise goes out on each call, even for the same lead.
    refreshDetail();
    Q_EMIT leadChosen(leadId);
}

void LeadInboxViewModel::toggleSelection(const QString& leadId) {
    auto next = selection_;
    const auto id = leadId.toStdString();
    // erase returns how many ids it removed, so 0 means the lead was unchecked and is now added.
    if (!next.erase(id)) next.insert(id);
    setSelection(std::move(next));
}

// Comparing sizes is enough while the checked ids are among the listed ones, which pruneSelection
// restores after each load. An empty list counts as not all selected.
bool LeadInboxViewModel::allSelected() const {
    const auto& ids = rows_->ids();
    return !ids.empty() && selection_.size() == ids.size();
}

void LeadInboxViewModel::toggleSelectAll() {
    std::set<std::string> next;
    // With only some leads checked this checks the rest, and the next call clears them all. It
    // covers the ids the rows model holds, not leads on pages still unread.
    if (!allSelected()) next.insert(rows_->ids().begin(), rows_->ids().end());
    setSelection(std::move(next));
}

void LeadInboxViewModel::clearSelection() {
    setSelection({});
}

QString LeadInboxViewModel::selectionLabel() const {
    return QString::number(selection_.size()) + QStringLiteral(" selected");
}

QString LeadInboxViewModel::headerSummary() const {
    // Nothing is counted before the first list: "0 active" would be wrong.
    if (firstLoading_) return {};
    const auto& counts = snapshot_.list.counts;
    QStringList parts;
    // The counters are the whole inbox's; under a search, a filter or another tab the line
    // first says how many of them are listed.
    const bool narrowed = !Text::isBlank(query_) || sourceMonitorId_ || tag_ ||
                          reply_ != LeadReplyFilter::all || age_ != LeadAgeWindow::any ||
                          state_ != LeadInboxState::active;
    if (narrowed) {
        // Without a known size the ids held so far stand in, which is a lower figure when more
        // pages follow.
        const auto shown = listed_.value_or(static_cast<std::int64_t>(rows_->ids().size()));
        parts << QString::number(shown) + " shown";
    }
    parts << QString::number(counts.active) + " active";
    // Zero counts are dropped, while the active count stays even at 0. A search that finds 12
    // leads among 40 active, 3 of them unreplied and none fresh, gives "12 shown", "40 active" and
    // "3 unreplied", parted by middle dots.
    if (counts.unreplied >= 1) parts << QString::number(counts.unreplied) + " unreplied";
    if (counts.freshToday >= 1) parts << QString::number(counts.freshToday) + " fresh today";
    return parts.join(QStringLiteral(" \u00B7 "));
}

// 1 gives "Lead archived" and 3 gives "3 leads archived".
std::string LeadInboxViewModel::undoLabelFor(std::size_t count) {
    return count == 1 ? "Lead archived" : std::to_string(count) + " leads archived";
}

// The view looks these up by key, so renaming a key here means changing it there too.
QVariantMap LeadInboxViewModel::texts() {
    return {
        {"title", "Lead Inbox"},
        {"refresh", "Refresh"},
        {"search", "Search leads"},
        {"selectAll", "Select all"},
        {"tag", "Tag"},
        {"archive", "Archive"},
        {"exportCSV", "Export CSV"},
        {"exportSave", "Export"},
        {"exportCancel", "Cancel"},
        {"exportPathLabel", "File to write the listed leads to"},
        {"unarchive", "Unarchive"},
        {"undo", "Undo"},
        {"selectLead", "Select a lead"},
        {"archived", "Archived"},
        {"open", "Open"},
        {"reply", "Reply"},
        {"replied", "Replied"},
        {"tags", "Tags"},
        {"addTag", "Add tag"},
        {"addTagHelp", "Create a custom tag"},
        {"newTag", "new-tag"},
        {"contactTimeline", "Contact timeline"},
        {"notes", "Notes"},
        {"replyAgain", "Reply again"},
        {"cancel", "Cancel"},
        {"loading", "Loading leads\u2026"},
    };
}

QString LeadInboxViewModel::undoLabel() const {
    return undo_ ? text(undo_->label) : QString();
}

QString LeadInboxViewModel::emptyTitle() const {
    return query_.empty() ? QStringLiteral("No leads here") : QStringLiteral("No matches");
}

QString LeadInboxViewModel::emptyMessage() const {
    // Without a search, only the Archived tab has its own hint; the Active and All tabs share the
    // one on starring.
    if (query_.empty())
        return state_ == LeadInboxState::archived
                   ? QStringLiteral("Leads you archive are kept here, to unarchive later.")
                   : QStringLiteral("Star a caught monitor post to send it here.");
    return QStringLiteral("Nothing matches \u201C") + text(query_) + QStringLiteral("\u201D.");
}

QStringList LeadInboxViewModel::seedLeadTags() const {
    // The qualifier is needed: inside the class a plain `texts` finds the static member without
    // parameters, which hides the free function that converts a list.
    return quarry::texts(LeadInboxDefaults::seedLeadTags());
}

QVariantList LeadInboxViewModel::stateOptions() const {
    return {filterOption(LeadInboxState::active, "Active"),
            filterOption(LeadInboxState::archived, "Archived"),
            filterOption(LeadInboxState::all, "All")};
}

QVariantList LeadInboxViewModel::replyOptions() const {
    return {filterOption(LeadReplyFilter::all, "All replies"),
            filterOption(LeadReplyFilter::unreplied, "Unreplied"),
            filterOption(LeadReplyFilter::replied, "Replied")};
}

QVariantList LeadInboxViewModel::ageOptions() const {
    return {filterOption(LeadAgeWindow::any, "Any age"),
            filterOption(LeadAgeWindow::last24h, "24h"), filterOption(LeadAgeWindow::last7d, "7d"),
            filterOption(LeadAgeWindow::last30d, "30d")};
}

QVariantList LeadInboxViewModel::sortOptions() const {
    return {filterOption(LeadInboxSort::newestPost, "Newest post"),
            filterOption(LeadInboxSort::newestStarred, "Newest starred"),
            filterOption(LeadInboxSort::views, "Most views"),
            filterOption(LeadInboxSort::replies, "Most replies"),
            filterOption(LeadInboxSort::likes, "Most likes"),
            filterOption(LeadInboxSort::reposts, "Most reposts")};
}

QVariantList LeadInboxViewModel::monitorOptions() const {
    // The divider stands even with no monitor to list.
    QVariantList out{option("", "Any monitor"), QVariantMap{{"divider", true}}};
    // These choices come with the list that was read, so the menu changes with snapshotChanged and
    // not when a filter is set.
    for (const auto& m : snapshot_.list.availableFilters.sourceMonitors)
        out << option(text(m.id), text(m.name));
    return out;
}

QVariantList LeadInboxViewModel::tagOptions() const {
    QVariantList out{option("", "Any tag")};
    // The divider stands only when tags follow it, so an inbox without tags offers "Any tag"
    // alone.
    if (!snapshot_.list.availableFilters.leadTags.empty()) out << QVariantMap{{"divider", true}};
    for (const auto& tag : snapshot_.list.availableFilters.leadTags)
        out << option(text(tag), text(tag));
    return out;
}

// Looks first among the choices that came with the list, then among the names of all monitors
// loaded, so a chosen monitor that is not among the choices still gets its name. "Monitor" is the
// last resort, as before the first load.
QString LeadInboxViewModel::sourceMonitorLabel() const {
    if (!sourceMonitorId_) return QStringLiteral("Source monitor");
    for (const auto& m : snapshot_.list.availableFilters.sourceMonitors)
        if (m.id == *sourceMonitorId_) return text(m.name);
    const auto it = snapshot_.monitorNames.find(*sourceMonitorId_);
    if (it != snapshot_.monitorNames.end()) return text(it->second);
    return QStringLiteral("Monitor");
}

QString LeadInboxViewModel::ageLabel() const {
    // The words repeat those in ageOptions, so change both together; otherwise the button and its
    // menu would disagree.
    switch (age_) {
    case LeadAgeWindow::last24h:
        return QStringLiteral("24h");
    case LeadAgeWindow::last7d:
        return QStringLiteral("7d");
    case LeadAgeWindow::last30d:
        return QStringLiteral("30d");
    default:
        return QStringLiteral("Any age");
    }
}

QString LeadInboxViewModel::replyLabel() const {
    // These words are paired with replyOptions in the same way.
    switch (reply_) {
    case LeadReplyFilter::unreplied:
        return QStringLiteral("Unreplied");
    case LeadReplyFilter::replied:
        return QStringLiteral("Replied");
    default:
        return QStringLiteral("All replies");
    }
}

QString LeadInboxViewModel::tagLabel() const {
    // The "#" is added for display only: the tag "api" reads "#api" here, while the filter and the
    // menu entry keep "api".
    return tag_ ? "#" + text(*tag_) : QStringLiteral("Tag");
}

QString LeadInboxViewModel::sortLabel() const {
    // newestPost, the order a new inbox starts with, has no case of its own and takes the default.
    switch (sort_) {
    case LeadInboxSort::newestStarred:
        return QStringLiteral("Newest starred");
    case LeadInboxSort::oldestPost:
        return QStringLiteral("Oldest post");
    case LeadInboxSort::views:
        return QStringLiteral("Most views");
    case LeadInboxSort::replies:
        return QStringLiteral("Most replies");
    case LeadInboxSort::likes:
        return QStringLiteral("Most likes");
    case LeadInboxSort::reposts:
        return QStringLiteral("Most reposts");
    default:
        return QStringLiteral("Newest post");
    }
}

} // namespace quarry
