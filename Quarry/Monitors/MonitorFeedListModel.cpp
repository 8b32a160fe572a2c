/*
 * Serves a feed of posts to item views, holding the id of each row but the items of only some.
 * Reading a row whose item is not cached gives placeholder values and queues a fetch, and reading
 * near the end queues the next page. Answers come back later, so they are checked against
 * counters: rowsEpoch_ for pages, epoch_ together with movedAt_ for single posts. The order of
 * ids_ is the order of rows, and rowsById_ must be rebuilt after ids_ changes, because rowOf()
 * searches through it.
 */
#include "Quarry/Monitors/MonitorFeedListModel.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_set>

#include <QtCore/QTimer>

#include "Quarry/Models/RecordVariant.h"
#include "Quarry/Monitors/CaughtPostRow.h"
#include "Quarry/Platform/AsyncBridge.h"

namespace quarry {

namespace {

QString qText(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QVariant fieldOf(const CaughtPostRow::Fields& fields, int role) {
    const int field = role - MonitorFeedListModel::FirstFieldRole;
    // Field 0 is refused because the id is served under its own role; a role outside the fields
    // gives an invalid QVariant.
    if (field <= 0 || field >= static_cast<int>(CaughtPostRow::fieldCount)) return {};
    return fields[static_cast<CaughtPostRow::Field>(field)];
}

} // namespace

MonitorFeedListModel::MonitorFeedListModel(QObject* parent) : QAbstractListModel(parent) {
    roles_ = {{IdRole, "postId"}, {LoadedRole, "loaded"}, {ItemRole, "item"}};
    // The post's id is the id role.
    for (std::size_t field = 1; field < CaughtPostRow::fieldCount; ++field)
        roles_.insert(roleOf(static_cast<Field>(field)),
                      CaughtPostRow::fieldName(static_cast<Field>(field)));
}

int MonitorFeedListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

bool MonitorFeedListModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && pageFetch_ && more_ && !pageInFlight_;
}

void MonitorFeedListModel::setPageFetch(PageFetch fetch) {
    pageFetch_ = std::move(fetch);
    // A page still being read through the earlier fetch is thus dropped by pageArrived().
    ++rowsEpoch_;
}

void MonitorFeedListModel::fetchMore(const QModelIndex& parent) {
    // Cleared ahead of the early returns; left set after a refused call, it would keep data() from
    // ever queuing another page.
    pageQueued_ = false;
    if (!canFetchMore(parent)) return;
    // Without the last row's post there is no place to go on from.
    if (!ids_.empty() && !lastRow_) return;
    pageInFlight_ = true;
    const auto epoch = rowsEpoch_;
    // The work holds copies of the fetch function and the starting post, so it does not read
    // members while it runs. An empty list passes no starting post.
    AsyncBridge::runWeak(
        this,
        [fetch = pageFetch_, after = ids_.empty() ? std::nullopt : lastRow_] {
            return fetch(after, batchSize);
        },
        [this, epoch](MonitorFeedWindow page) { pageArrived(epoch, std::move(page)); });
}

void MonitorFeedListModel::pageArrived(std::uint64_t epoch, MonitorFeedWindow page) {
    pageInFlight_ = false;
    // The list changed under the page: the next one starts from its new last row.
    if (epoch != rowsEpoch_) {
        if (more_) fetchMore({});
        return;
    }
    // Counts the items received, including those dropped just below as already listed.
    fetched_ += static_cast<std::int64_t>(page.items.size());
    // A post may have got a row by another way, such as insertItem(), while the page was being
    // read. Listing it twice would break rowOf(), which finds one row for an id.
    std::erase_if(page.items,
                  [this](const MonitorFeedItem& item) { return rowOf(item.id()) >= 0; });
    more_ = page.more;
    if (page.items.empty()) return;
    const int first = count();
    // Qt takes the last row inclusively: 25 new items after 40 rows are announced as rows 40 to
    // 64.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(page.items.size()) - 1);
    for (auto& item : page.items) {
        ids_.push_back(item.id());
        keep(std::move(item));
    }
    // Comes before endInsertRows(), because views answer that signal by reading the model and the
    // index must know the new rows by then.
    rebuildRowIndex();
    endInsertRows();
    // Runs before trim(), which might drop the last row's item from the cache before its post is
    // noted.
    noteLastRow();
    trim();
    Q_EMIT countChanged();
}

// The post kept is the last row's, or one just past it that was removed: either way the next
// page starts right after it.
void MonitorFeedListModel::noteLastRow() {
    if (ids_.empty()) return lastRow_.reset();
    // When the last row's item is not cached, a post noted earlier still serves if its id is that
    // of the row. Otherwise it is cleared, and fetchMore() has no place to start from until
    // another is noted.
    if (const auto* item = cachedItem(ids_.back()))
        lastRow_ = item->caughtPost;
    else if (lastRow_ && lastRow_->id != ids_.back())
        lastRow_.reset();
}

QHash<int, QByteArray> MonitorFeedListModel::roleNames() const {
    return roles_;
}

std::string MonitorFeedListModel::idAt(int row) const {
    return row >= 0 && row < count() ? ids_[static_cast<std::size_t>(row)] : std::string();
}

// The pointer leads into the cache, so it must not be held across anything that drops entries,
// such as trim() or removeItem().
const MonitorFeedItem* MonitorFeedListModel::cachedItem(const std::string& id) const {
    const auto it = cache_.find(id);
    return it == cache_.end() ? nullptr : &it->second.item;
}

// Binary search over row numbers sorted by their ids. For ids {c, a, b} the index is {1, 2, 0};
// looking up "b" lands on its second place, which holds row 2. The result is -1 when the id has no
// row.
int MonitorFeedListModel::rowOf(const std::string& id) const {
    // Bounds-checked: a view may ask while the list is changing, before the index is rebuilt.
    static const std::string none;
    const auto idOfRow = [this](int row) -> const std::string& {
        return static_cast<std::size_t>(row) < ids_.size() ? ids_[static_cast<std::size_t>(row)]
                                                           : none;
    };
    const auto it = std::ranges::lower_bound(rowsById_, id, {}, idOfRow);
    return it != rowsById_.end() && idOfRow(*it) == id ? *it : -1;
}

QVariant MonitorFeedListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    // A view nearing the last row asks for the next page before it gets there.
    if (index.row() >= count() - batchSize / 2 && canFetchMore({}) && !pageQueued_) {
        // One layout pass reads many cells near the end, and the flag makes them queue a single
        // call. That call waits for the event loop, so the model does not start a page in the
        // middle of a view's read.
        pageQueued_ = true;
        QTimer::singleShot(0, const_cast<MonitorFeedListModel*>(this),
                           [this] { const_cast<MonitorFeedListModel*>(this)->fetchMore({}); });
    }
    const auto& id = ids_[static_cast<std::size_t>(index.row())];
    if (role == IdRole) return qText(id);
    const auto found = cache_.find(id);
    // A miss is answered at once and the row is queued; the dataChanged sent when its item arrives
    // brings the view back for the real values.
    if (found == cache_.end()) {
        want(index.row());
        if (role == LoadedRole) return false;
        if (role == ItemRole) return {};
        return fieldOf(placeholder(), role);
    }
    Entry& entry = found->second;
    // A counter rather than a time: later reads get higher numbers, and trim() drops the lowest
    // first.
    entry.usedAt = ++clock_;
    switch (role) {
    case LoadedRole:
        return true;
    case ItemRole:
        return recordVariant(entry.item);
    default:
        return fieldOf(shownOf(entry), role);
    }
}

// Made once per row and generation: a delegate reads every role of its row in turn.
const CaughtPostRow::Fields& MonitorFeedListModel::shownOf(Entry& entry) const {
    // keep() sets an entry's number to 0 to have it presented again, which relies on generation_
    // not being 0.
    if (entry.shownGeneration != generation_) {
        entry.shown = presenter_ ? presenter_(entry.item) : CaughtPostRow::Fields();
        entry.shownGeneration = generation_;
    }
    return entry.shown;
}

// Values of the right types for every field, so a row's typed properties always take them.
const CaughtPostRow::Fields& MonitorFeedListModel::placeholder() const {
    if (!placeholder_) {
        MonitorFeedItem empty{};
        // Marked as seen, with the unread bar forced off below, so that a row still loading does
        // not show up as unread for a moment.
        empty.caughtPost.seen = true;
        placeholder_ = presenter_ ? presenter_(empty) : CaughtPostRow::Fields();
        (*placeholder_)[Field::unreadBar] = false;
    }
    return *placeholder_;
}

void MonitorFeedListModel::want(int row) const {
    if (!fetch_) return;
    wanted_.insert(row);
    if (fetchQueued_) return;
    fetchQueued_ = true;
    // Rows asked for in one layout pass go in one fetch. `data` is const, the fetch is not.
    QTimer::singleShot(0, const_cast<MonitorFeedListModel*>(this),
                       &MonitorFeedListModel::startFetch);
}

void MonitorFeedListModel::startFetch() {
    fetchQueued_ = false;
    // Emptied before the work, so rows asked for from now on gather for the next fetch.
    const auto rows = std::exchange(wanted_, {});
    std::vector<std::string> ids;
    std::unordered_set<std::string> chosen;
    const auto take = [&](int row) {
        // The row numbers were noted before this call was queued and the list may have shrunk
        // since, so they are checked again and turned into ids only here.
        if (row < 0 || row >= count()) return;
        const auto& id = ids_[static_cast<std::size_t>(row)];
        // The insertion into the chosen set is tested last, so an id enters it only when it is
        // really going to be fetched. Neighbours of nearby rows overlap, and this keeps them from
        // being asked for twice.
        if (cache_.contains(id) || inFlight_.contains(id) || !chosen.insert(id).second) return;
        ids.push_back(id);
    };
    // Rows a view asked for are all taken, even beyond batchSize; the limit applies only to the
    // neighbours added below.
    for (const int row : rows) take(row);
    // The neighbours of what was asked for come next as the view scrolls.
    const auto full = [&] { return static_cast<int>(ids.size()) >= batchSize; };
    // Around row 10 the order is 11, 9, 12, 8 and so on, up to half a batch away or until the
    // batch is full.
    for (const int row : rows)
        for (int d = 1; d <= batchSize / 2 && !full(); ++d) {
            take(row + d);
            if (!full()) take(row - d);
        }
    if (!ids.empty()) fetchIds(std::move(ids));
}

void MonitorFeedListModel::fetchIds(std::vector<std::string> ids) {
    if (!fetch_ || ids.empty()) return;
    for (const auto& id : ids) inFlight_.insert(id);
    ++pendingFetches_;
    // Numbers this fetch, so that arrived() can tell whether it began before or after a post was
    // marked by refetch().
    const auto epoch = ++epoch_;
    AsyncBridge::runWeak(
        this, [fetch = fetch_, ids] { return fetch(ids); },
        [this, epoch, ids](std::vector<MonitorFeedItem> items) mutable {
            arrived(epoch, std::move(ids), std::move(items));
        });
}

void MonitorFeedListModel::arrived(std::uint64_t epoch, std::vector<std::string> asked,
                                   std::vector<MonitorFeedItem> items) {
    --pendingFetches_;
    fetched_ += static_cast<std::int64_t>(items.size());
    // Ids the answer brought no item for are released too; otherwise startFetch() would go on
    // skipping them as being read.
    for (const auto& id : asked) inFlight_.erase(id);
    std::vector<int> changed;
    for (auto& item : items) {
        // If refetch() runs when epoch_ is 7, it marks the post with 8 and the new fetch gets
        // number 8. An answer numbered 7 is skipped while the mark stands, and answer 8 passes and
        // lifts it.
        const auto moved = movedAt_.find(item.id());
        if (moved != movedAt_.end()) {
            if (moved->second > epoch) continue;
            movedAt_.erase(moved);
        }
        const int row = rowOf(item.id());
        // The post lost its row while it was being read; keeping its item would leave a cache
        // entry that no row uses.
        if (row < 0) continue;
        const auto kept = cache_.find(item.id());
        // An item equal to the cached one sends no dataChanged, so delegates are not refreshed for
        // nothing.
        if (kept != cache_.end() && kept->second.item == item) continue;
        keep(std::move(item));
        changed.push_back(row);
    }
    announce(changed);
    trim();
}

void MonitorFeedListModel::keep(MonitorFeedItem item) {
    // Taken before the item is moved into the entry, since the id comes from the item itself.
    auto id = item.id();
    auto& entry = cache_[std::move(id)];
    entry.item = std::move(item);
    entry.shownGeneration = 0;
    entry.usedAt = ++clock_;
}

void MonitorFeedListModel::announce(const std::vector<int>& rowsIn, const QList<int>& roles) {
    // Sorted so that neighbouring rows join into one signal: {7, 3, 4} is sent as rows 3 to 4 and
    // then row 7.
    auto rows = rowsIn;
    std::ranges::sort(rows);
    std::size_t i = 0;
    while (i < rows.size()) {
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1) ++end;
        Q_EMIT dataChanged(index(rows[i]), index(rows[end - 1]), roles);
        i = end;
    }
}

// Keeps the rows used last; only a model that can fetch again drops any.
void MonitorFeedListModel::trim() {
    if (!fetch_ || cache_.size() <= cacheCapacity) return;
    std::vector<std::pair<std::uint64_t, std::string>> byUse;
    byUse.reserve(cache_.size());
    for (const auto& [id, entry] : cache_) byUse.emplace_back(entry.usedAt, id);
    // Down to three quarters, so that trimming is not paid on every fetch.
    const std::size_t drop = cache_.size() - cacheCapacity * 3 / 4;
    // Only the split matters, not the order within it: the entries with the lowest use numbers end
    // up in front and are dropped. With a capacity of 400 and 420 entries, 120 would go and 300
    // stay.
    std::ranges::nth_element(byUse, byUse.begin() + static_cast<std::ptrdiff_t>(drop));
    for (std::size_t i = 0; i < drop; ++i) cache_.erase(byUse[i].second);
}

void MonitorFeedListModel::presentationChanged() {
    ++generation_;
    // The placeholder comes from the presenter as well, so it is made again along with the rows.
    placeholder_.reset();
    if (ids_.empty()) return;
    // Sent without a role list, which in Qt means that any role may have changed.
    Q_EMIT dataChanged(index(0), index(count() - 1));
}

// True means the post has a row, even when the item was equal and nothing was sent; false means
// the list does not hold it.
bool MonitorFeedListModel::replaceItem(const MonitorFeedItem& item) {
    const int row = rowOf(item.id());
    if (row < 0) return false;
    const auto kept = cache_.find(item.id());
    if (kept != cache_.end() && kept->second.item == item) return true;
    keep(item);
    announce({row});
    return true;
}

bool MonitorFeedListModel::removeItem(const std::string& id) {
    const int row = rowOf(id);
    if (row < 0) return false;
    // A last row removed still marks where the next page starts.
    if (row == count() - 1) noteLastRow();
    // rowsEpoch_ stays as it is here, so a page already being read is still appended when it
    // arrives.
    beginRemoveRows(QModelIndex(), row, row);
    ids_.erase(ids_.begin() + row);
    rebuildRowIndex();
    endRemoveRows();
    cache_.erase(id);
    Q_EMIT countChanged();
    return true;
}

void MonitorFeedListModel::insertItem(std::size_t row, const MonitorFeedItem& item) {
    if (rowOf(item.id()) >= 0) return;
    // A row past the end is taken as an append.
    const auto at = static_cast<int>(std::min(row, ids_.size()));
    beginInsertRows(QModelIndex(), at, at);
    ids_.insert(ids_.begin() + at, item.id());
    keep(item);
    rebuildRowIndex();
    endInsertRows();
    if (at == count() - 1) noteLastRow();
    Q_EMIT countChanged();
}

std::vector<MonitorFeedItem> MonitorFeedListModel::knownItems() const {
    std::vector<MonitorFeedItem> out;
    // Rows come in list order, and those whose item is not cached are left out, so the result can
    // be shorter than the list.
    for (const auto& id : ids_)
        if (const auto* item = cachedItem(id)) out.push_back(*item);
    return out;
}

std::vector<std::string> MonitorFeedListModel::cachedIds() const {
    std::vector<std::string> out;
    out.reserve(cache_.size());
    for (const auto& [id, entry] : cache_) out.push_back(id);
    return out;
}

void MonitorFeedListModel::refetch(const std::set<std::string>& ids) {
    if (!fetch_) return;
    std::vector<std::string> again;
    for (const auto& id : ids) {
        // A post neither cached nor being read needs nothing now: the next view to read its row
        // fetches it anyway.
        if (!cache_.contains(id) && !inFlight_.contains(id)) continue;
        // Answers of fetches started before now are stale for this post.
        movedAt_[id] = epoch_ + 1;
        again.push_back(id);
    }
    // Split into fetches of at most batchSize ids. The marks are all set before the first one
    // starts, so each of these fetches has a number high enough to pass them.
    for (std::size_t from = 0; from < again.size(); from += batchSize)
        fetchIds({again.begin() + static_cast<std::ptrdiff_t>(from),
                  again.begin() +
                      static_cast<std::ptrdiff_t>(std::min(again.size(), from + batchSize))});
}

void MonitorFeedListModel::refetchCached() {
    const auto cached = cachedIds();
    refetch({cached.begin(), cached.end()});
}

void MonitorFeedListModel::setItems(std::vector<MonitorFeedItem> next) {
    std::vector<std::string> ids;
    ids.reserve(next.size());
    for (const auto& item : next) ids.push_back(item.id());
    setRows(std::move(ids), std::move(next));
}

void MonitorFeedListModel::setRows(std::vector<std::string> next,
                                   std::vector<MonitorFeedItem> known, bool more) {
    const int before = count();
    // Pages being read continue the old list; the new count makes pageArrived() drop them and, if
    // more remain, ask again from the new last row.
    ++rowsEpoch_;
    more_ = more;
    // These three steps depend on their order. Sorting looks up each remaining id in the new list
    // and would throw for a missing one, and inserting expects the kept rows to be in the new
    // order already. Rows a b c d with next d x b become b d, then d b, then d x b. Each id should
    // occur once in next, since rowOf() finds one row for an id.
    removeRowsMissingFrom(next);
    reorderKeptRowsAs(next);
    const auto inserted = insertRowsNewIn(next);
    std::vector<int> changed;
    // Where the next page starts, whether or not the last row's item is kept below.
    if (!known.empty() && !ids_.empty() && known.back().id() == ids_.back())
        lastRow_ = known.back().caughtPost;
    for (auto& item : known) {
        const int row = rowOf(item.id());
        if (row < 0) continue;
        // An item already cached and equal is left alone, so reloading the same list sends no
        // dataChanged for it.
        const auto kept = cache_.find(item.id());
        if (kept != cache_.end() && kept->second.item == item) continue;
        const bool isNew = inserted.contains(item.id());
        // A row kept from before that no view asked for lately is read again when one does;
        // one being read may show a placeholder, and a new row has shown nothing yet.
        if (kept == cache_.end() && !isNew && fetch_ && !inFlight_.contains(item.id())) continue;
        movedAt_.erase(item.id());
        keep(std::move(item));
        if (!isNew) changed.push_back(row);
    }
    announce(changed);
    // Rows gone from the list leave the cache.
    std::erase_if(cache_, [&](const auto& entry) { return rowOf(entry.first) < 0; });
    // Keeps the post set above when the last row's item was not cached, because the ids match, and
    // has to run before trim() for the same reason as in pageArrived().
    noteLastRow();
    trim();
    if (count() != before) Q_EMIT countChanged();
}

void MonitorFeedListModel::rebuildRowIndex() {
    rowsById_.resize(ids_.size());
    std::iota(rowsById_.begin(), rowsById_.end(), 0);
    // Sorts row numbers by the ids they point to, so the strings are not stored a second time.
    std::ranges::sort(rowsById_, {}, [this](int row) -> const std::string& {
        return ids_[static_cast<std::size_t>(row)];
    });
}

void MonitorFeedListModel::removeRowsMissingFrom(const std::vector<std::string>& next) {
    std::unordered_set<std::string> keepIds(next.begin(), next.end());
    bool removed = false;
    // From the back, one contiguous run at a time, so the rows before a run keep their numbers.
    int last = count() - 1;
    while (last >= 0) {
        if (keepIds.contains(ids_[static_cast<std::size_t>(last)])) {
            --last;
            continue;
        }
        // With rows a b c d e, of which b and e stay, rows 2 to 3 are removed first and row 0
        // after them.
        int first = last;
        while (first > 0 && !keepIds.contains(ids_[static_cast<std::size_t>(first - 1)])) --first;
        beginRemoveRows(QModelIndex(), first, last);
        ids_.erase(ids_.begin() + first, ids_.begin() + last + 1);
        endRemoveRows();
        removed = true;
        last = first - 1;
    }
    // Rebuilt once, after the last run. Between runs rowOf() searches the older index and can miss
    // a row, but its bounds check keeps it inside ids_.
    if (removed) rebuildRowIndex();
}

void MonitorFeedListModel::reorderKeptRowsAs(const std::vector<std::string>& next) {
    std::unordered_map<std::string, std::size_t> position;
    position.reserve(next.size());
    for (std::size_t i = 0; i < next.size(); ++i) position.emplace(next[i], i);
    const auto rank = [&](const std::string& id) { return position.at(id); };
    if (std::ranges::is_sorted(ids_, {}, rank)) return;

    // A new sort moves most rows: one layout change instead of a move per row.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // order maps new rows to old ones and newRowOf maps the other way. For rows a b c sorted as c
    // a b, order is {2, 0, 1} and newRowOf is {1, 2, 0}.
    std::vector<std::size_t> order(ids_.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::sort(order, {}, [&](std::size_t row) { return rank(ids_[row]); });
    std::vector<int> newRowOf(ids_.size());
    std::vector<std::string> sorted;
    sorted.reserve(ids_.size());
    for (std::size_t to = 0; to < order.size(); ++to) {
        newRowOf[order[to]] = static_cast<int>(to);
        sorted.push_back(std::move(ids_[order[to]]));
    }
    ids_ = std::move(sorted);
    rebuildRowIndex();
    // Views hold selection and current item through persistent indexes. These still carry the old
    // row numbers here and must be mapped before layoutChanged, or they would point at whichever
    // posts took those rows.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const auto& index : from)
        to.push_back(this->index(newRowOf[static_cast<std::size_t>(index.row())], index.column()));
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::unordered_set<std::string>
MonitorFeedListModel::insertRowsNewIn(const std::vector<std::string>& next) {
    // The rows are now the kept ids of `next` in its order: what they lack is new.
    std::size_t row = 0;
    std::size_t i = 0;
    std::unordered_set<std::string> inserted;
    // Walks both lists together and inserts each gap as one run. With rows a d and next a b c d e,
    // b and c go in as rows 1 to 2, then e as row 4.
    while (i < next.size()) {
        if (row < ids_.size() && ids_[row] == next[i]) {
            ++row;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < next.size() && !(row < ids_.size() && ids_[row] == next[end])) ++end;
        beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row + end - i - 1));
        ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(row), next.begin() + i,
                    next.begin() + end);
        endInsertRows();
        // setRows() uses this set to leave new rows out of dataChanged, since the insertion has
        // already announced them.
        inserted.insert(next.begin() + i, next.begin() + end);
        row += end - i;
        i = end;
    }
    if (!inserted.empty()) rebuildRowIndex();
    return inserted;
}

} // namespace quarry
