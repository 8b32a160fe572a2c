/*
 * Serves the inbox list to its views from two stores: the ordered ids with their positions, and a
 * cache of row contents by id. A read through data() that misses the cache marks a batch as
 * wanted, a zero timer starts the fetch, and the arrival stores the rows and announces the roles
 * that changed. Reads near the end queue the next page in the same way, and setIds turns a new
 * list into row signals. Positions must match the ids whenever a row is announced, and eviction
 * trims the cache after lists and arrivals.
 */
#include "Quarry/Inbox/LeadInboxRowsModel.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include "Quarry/Inbox/LeadDetailTexts.h"
#include "Quarry/Inbox/LeadInboxTimeLabels.h"
#include "Quarry/Inbox/LeadTagRules.h"
#include "Quarry/Platform/AsyncBridge.h"

namespace quarry {

namespace {

QString rowText(const std::string& s) {
    return QString::fromStdString(s);
}

// A missing or empty handle gives plain "reply". A leading "@" is dropped first, so "@ann" and
// "ann" both read "replying to @ann".
QString rowReplyChip(const TweetData& post) {
    auto handle = post.replyToHandle.value_or("");
    if (handle.empty()) return QStringLiteral("reply");
    if (handle.front() == '@') handle.erase(0, 1);
    return QStringLiteral("replying to @") + rowText(handle);
}

// Both the flag and the time are required, because the reply state dereferences the time once this
// is true.
bool repliedTo(const LeadInboxRow& row) {
    return row.reply.postReplied && row.reply.postLastRepliedAt;
}

// The roles that read the clock.
const QList<int> timedRoles = {LeadInboxRowsModel::AgeRole, LeadInboxRowsModel::ReplyStateRole,
                               LeadInboxRowsModel::LastContactLineRole};

// The roles a fetched row fills.
QList<int> contentRoles() {
    QList<int> roles;
    // Relies on the enum's order: a role placed between LoadedRole and ArchivedRole is compared
    // and announced with the row. The id, checked and selected roles lie outside the range because
    // data() answers them from the model, not from the row.
    for (int r = LeadInboxRowsModel::LoadedRole; r <= LeadInboxRowsModel::ArchivedRole; ++r)
        roles << r;
    return roles;
}

} // namespace

LeadInboxRowsModel::LeadInboxRowsModel(Fetch fetch, std::shared_ptr<Clock> clock, QObject* parent)
    : QAbstractListModel(parent), fetch_(std::move(fetch)), clock_(std::move(clock)) {}

int LeadInboxRowsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : count();
}

QHash<int, QByteArray> LeadInboxRowsModel::roleNames() const {
    return {{IdRole, "leadId"},
            {LoadedRole, "loaded"},
            {AuthorRole, "author"},
            {HandleRole, "handle"},
            {AgeRole, "age"},
            {TextRole, "text"},
            {MonitorChipsRole, "monitorChips"},
            {ReplyChipRole, "replyChip"},
            {ReplyStateRole, "replyState"},
            {RepliedRole, "replied"},
            {LastContactLineRole, "lastContactLine"},
            {TagPillsRole, "tagPills"},
            {ArchivedRole, "archived"},
            {CheckedRole, "checked"},
            {SelectedRole, "selected"}};
}

QVariant LeadInboxRowsModel::value(const LeadInboxRow& row, int role, Timestamp now) {
    const auto& post = row.lead.sourcePost;
    switch (role) {
    case IdRole:
        return rowText(row.lead.id);
    case LoadedRole:
        return true;
    case AuthorRole:
        return post.displayName ? rowText(*post.displayName) : "@" + rowText(post.handle);
    case HandleRole:
        return "@" + rowText(post.handle);
    case AgeRole:
        // A post X gave no time for shows none, rather than the star's time as if it were new.
        return post.postedAt ? shortRelativeTime(*post.postedAt, now) : QString();
    case TextRole:
        return rowText(post.text);
    case MonitorChipsRole: {
        QStringList chips;
        // At most two monitor names become chips; further ones are left out.
        for (std::size_t i = 0; i < row.sourceMonitorNames.size() && i < 2; ++i)
            chips << rowText(row.sourceMonitorNames[i]);
        return chips;
    }
    case ReplyChipRole:
        return post.inReplyToStatusId || post.replyToHandle ? rowReplyChip(post) : QString();
    case ReplyStateRole:
        return repliedTo(row) ? "Replied " + relativeTimeAgo(*row.reply.postLastRepliedAt, now)
                              : QStringLiteral("Unreplied");
    case RepliedRole:
        return repliedTo(row);
    case LastContactLineRole:
        // Blank once this post is replied to, so the line speaks of contact made through the
        // account's other posts.
        if (!row.reply.accountLastContactedAt || row.reply.postReplied) return QString();
        return QStringLiteral("last replied to @") + rowText(post.handle) + " " +
               relativeTimeAgo(*row.reply.accountLastContactedAt, now);
    case TagPillsRole: {
        QVariantList pills;
        for (const auto& tag : row.lead.tags)
            pills << QVariantMap{{"text", rowText(tag)}, {"kind", tagKindNumber(TagKind::TagLead)}};
        for (const auto& tag : pinnedAccountTags(row.account.tags))
            pills << QVariantMap{{"text", rowText(tag)},
                                 {"kind", tagKindNumber(TagKind::TagAccount)}};
        return pills;
    }
    case ArchivedRole:
        return row.lead.archivedAt.has_value();
    default:
        return {};
    }
}

bool LeadInboxRowsModel::canFetchMore(const QModelIndex& parent) const {
    // Without a page fetch the list does not grow by itself, whatever more_ says.
    return !parent.isValid() && pageFetch_ && more_ && !pageInFlight_;
}

void LeadInboxRowsModel::setPageFetch(PageFetch fetch) {
    pageFetch_ = std::move(fetch);
    // A page already on its way was read with the old fetch, and the new epoch makes pageArrived
    // drop its rows.
    ++listEpoch_;
}

void LeadInboxRowsModel::fetchMore(const QModelIndex& parent) {
    // Cleared before the check, or a refused call would leave data() believing a page is still
    // queued and it would not ask again.
    pageQueued_ = false;
    if (!canFetchMore(parent)) return;
    pageInFlight_ = true;
    // The offset and epoch are captured here on the main thread, so they describe the same list
    // even if it changes while the worker reads.
    AsyncBridge::runWeak(
        this, [fetch = pageFetch_, offset = ids_.size()] { return fetch(offset, batchSize); },
        [this, epoch = listEpoch_](Page page) { pageArrived(epoch, std::move(page)); });
}

void LeadInboxRowsModel::pageArrived(std::uint64_t epoch, Page page) {
    // Must come before the retry below, since canFetchMore refuses while a page is in flight.
    pageInFlight_ = false;
    // The list changed under the page: the next one starts from its new end.
    if (epoch != listEpoch_) {
        if (more_) fetchMore({});
        return;
    }
    more_ = page.more;
    std::vector<std::string> added;
    // Offsets shift when the store changes between reads. With 40 rows listed and one new lead
    // stored at the top, the page at offset 40 begins with the lead already in row 39. Ids listed
    // already, or repeated in the page, are skipped so that each keeps one position.
    for (const auto& row : page.rows)
        if (!contains(row.lead.id) &&
            std::find(added.begin(), added.end(), row.lead.id) == added.end())
            added.push_back(row.lead.id);
    if (!added.empty()) {
        const int first = count();
        // The last row is inclusive: three ids added to a list of 40 are announced as rows 40 to
        // 42.
        beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
        for (auto& id : added) {
            // Recorded before the id is appended and moved from, while count() is still the index
            // it will take.
            positions_.emplace(id, count());
            ids_.push_back(std::move(id));
        }
        endInsertRows();
        Q_EMIT countChanged();
    }
    // The contents are stored after the ids are listed: a row stored earlier would have no
    // position, so it would not be announced and would be first in line for eviction.
    putFetched(std::move(page.rows));
    Q_EMIT rowsArrived();
}

QVariant LeadInboxRowsModel::data(const QModelIndex& index, int role) const {
    const int r = index.row();
    if (!index.isValid() || r < 0 || r >= count()) return {};
    // A view nearing the last row asks for the next page before it gets there.
    if (r >= count() - batchSize / 2 && canFetchMore({}) && !pageQueued_) {
        // The flag keeps one pass over many rows from queueing more than one read, and the timer
        // puts off the insertion until the view has finished reading. With 100 rows listed, rows
        // 80 to 99 trigger it.
        pageQueued_ = true;
        QTimer::singleShot(0, const_cast<LeadInboxRowsModel*>(this),
                           [this] { const_cast<LeadInboxRowsModel*>(this)->fetchMore({}); });
    }
    const auto& id = ids_[static_cast<std::size_t>(r)];
    // These three roles need no cached row, so a placeholder still shows its right id, check mark
    // and selection.
    if (role == IdRole) return rowText(id);
    if (role == CheckedRole) return checked_.count(id) > 0;
    if (role == SelectedRole) return selected_ == id;
    const auto it = cache_.find(id);
    if (it != cache_.end()) {
        // Where the view looks: what the cache keeps nearest.
        lastAsked_ = r;
        return value(it->second, role, clock_->now());
    }
    want(r);
    // The placeholder: nothing to show but its place.
    switch (role) {
    case LoadedRole:
    case RepliedRole:
    case ArchivedRole:
        return false;
    case MonitorChipsRole:
        return QStringList();
    case TagPillsRole:
        return QVariantList();
    default:
        return QString();
    }
}

int LeadInboxRowsModel::indexOf(const std::string& id) const {
    const auto it = positions_.find(id);
    return it == positions_.end() ? -1 : it->second;
}

const LeadInboxRow* LeadInboxRowsModel::cached(const std::string& id) const {
    const auto it = cache_.find(id);
    return it == cache_.end() ? nullptr : &it->second;
}

void LeadInboxRowsModel::rebuildPositions() {
    positions_.clear();
    positions_.reserve(ids_.size());
    for (std::size_t i = 0; i < ids_.size(); ++i) positions_.emplace(ids_[i], static_cast<int>(i));
}

namespace {

// Whether the lists share an id.
bool overlap(const std::vector<std::string>& from, const std::vector<std::string>& to) {
    const std::unordered_set<std::string_view> in(to.begin(), to.end());
    return std::ranges::any_of(from, [&](const std::string& id) { return in.contains(id); });
}

// The fewest moves that turn the order of the ids both lists hold in `from` into their order in
// `to`: those outside a longest run kept in order.
std::size_t movesBetween(const std::vector<std::string>& from, const std::vector<std::string>& to) {
    // Maps each id to its place in the new order, then finds the length of the longest increasing
    // run of places. From a b c d to d a b c the places are 1, 2, 3, 0. The run 1, 2, 3 stays put,
    // so the answer is 4 - 3 = 1 move.
    std::unordered_map<std::string_view, std::size_t> at;
    at.reserve(to.size());
    for (std::size_t j = 0; j < to.size(); ++j) at.emplace(to[j], j);
    std::vector<std::size_t> tails;
    std::size_t common = 0;
    for (const auto& id : from) {
        const auto it = at.find(id);
        if (it == at.end()) continue;
        ++common;
        // tails[n] is the smallest place that can end a run of n + 1 ids. Replacing an entry keeps
        // the vector sorted and its length right, though its contents need not form an actual run.
        const auto place = std::lower_bound(tails.begin(), tails.end(), it->second);
        if (place == tails.end())
            tails.push_back(it->second);
        else
            *place = it->second;
    }
    return common - tails.size();
}

} // namespace

void LeadInboxRowsModel::setIds(std::vector<std::string> ids, bool more) {
    // Set before the ids are applied, so it takes effect even when they are unchanged, and
    // anything reacting to the row signals sees the new value.
    more_ = more;
    setIds(std::move(ids));
}

void LeadInboxRowsModel::setIds(std::vector<std::string> ids) {
    // An identical list keeps its epoch, so a page in flight can still be added.
    if (ids == ids_) return;
    ++listEpoch_;
    const int before = count();
    // A new order of the whole list (another sort) is no reload of the same one: one reset
    // beats thousands of moves, and there is no scroll position to keep. So is a list that
    // keeps none of the rows shown (another sort of a list read a page at a time).
    if (movesBetween(ids_, ids) > maxMoves ||
        (!ids_.empty() && !ids.empty() && !overlap(ids_, ids))) {
        beginResetModel();
        ids_ = std::move(ids);
        rebuildPositions();
        endResetModel();
        if (count() != before) Q_EMIT countChanged();
        evict();
        return;
    }
    const std::unordered_set<std::string> kept(ids.begin(), ids.end());
    // Removals from the end, in runs, so that each run is one signal.
    for (int i = count() - 1; i >= 0;) {
        if (kept.count(ids_[static_cast<std::size_t>(i)])) {
            --i;
            continue;
        }
        // Working from the end leaves the lower indexes valid. If just rows 0 and 4 of five are
        // kept, the run found is 1 to 3 and goes in one signal.
        int first = i;
        while (first > 0 && !kept.count(ids_[static_cast<std::size_t>(first - 1)])) --first;
        beginRemoveRows({}, first, i);
        ids_.erase(ids_.begin() + first, ids_.begin() + i + 1);
        endRemoveRows();
        i = first - 1;
    }
    // The walk below takes an id without a position for a new one, so the removed ids must be gone
    // from the map first.
    rebuildPositions();
    // What stays is now a subsequence of `ids` in its old order; walk both.
    for (int i = 0; i < static_cast<int>(ids.size()); ++i) {
        const auto& id = ids[static_cast<std::size_t>(i)];
        // Rows before i already match the new list at each step, and the rest of the walk depends
        // on that. It also depends on the new ids being distinct.
        if (i < count() && ids_[static_cast<std::size_t>(i)] == id) continue;
        const auto at = positions_.find(id);
        if (at == positions_.end()) {
            // Inserted: the run of new ids from here.
            int last = i;
            while (last + 1 < static_cast<int>(ids.size()) &&
                   !positions_.count(ids[static_cast<std::size_t>(last + 1)]))
                ++last;
            beginInsertRows({}, i, last);
            ids_.insert(ids_.begin() + i, ids.begin() + i, ids.begin() + last + 1);
            endInsertRows();
            i = last;
        } else {
            // The row comes from below i, since everything above is settled. That makes i a valid
            // destination for an upward move, and erasing at the old place does not shift it.
            const int from = at->second;
            beginMoveRows({}, from, from, {}, i);
            auto moved = std::move(ids_[static_cast<std::size_t>(from)]);
            ids_.erase(ids_.begin() + from);
            ids_.insert(ids_.begin() + i, std::move(moved));
            endMoveRows();
        }
        // Positions past `i` shifted.
        for (int k = i; k < count(); ++k) positions_[ids_[static_cast<std::size_t>(k)]] = k;
    }
    // After an insertion the walk records positions from the run's last row on. For a run at rows
    // 2 to 5, rows 2 to 4 get theirs here.
    rebuildPositions();
    if (count() != before) Q_EMIT countChanged();
    evict();
}

void LeadInboxRowsModel::announce(const std::string& id, const QList<int>& roles) {
    const int r = indexOf(id);
    // Cached rows need not be listed, and those have no index to announce. An empty role list must
    // not go out either, because Qt reads it as every role having changed.
    if (r < 0 || roles.isEmpty()) return;
    Q_EMIT dataChanged(index(r), index(r), roles);
}

void LeadInboxRowsModel::store(LeadInboxRow row) {
    const auto now = clock_->now();
    // Copied because the row is moved from before the id is last used.
    const auto id = row.lead.id;
    const auto it = cache_.find(id);
    if (it == cache_.end()) {
        cache_.emplace(id, std::move(row));
        // The view may be showing a placeholder, so every content role is announced.
        announce(id, contentRoles());
        return;
    }
    if (it->second == row) return;
    QList<int> changed;
    // Both rows are valued at the same moment, so the passing of time alone does not count as a
    // change. This has to happen before the old row is overwritten.
    for (int role : contentRoles())
        if (value(it->second, role, now) != value(row, role, now)) changed << role;
    it->second = std::move(row);
    announce(id, changed);
}

void LeadInboxRowsModel::put(LeadInboxRow row) {
    // Goes past the hold check that fetched rows get, which is how an action's own version reaches
    // a held row.
    store(std::move(row));
}

void LeadInboxRowsModel::putFetched(std::vector<LeadInboxRow> rows) {
    // Counts the rows read, including those a hold then keeps out of the cache.
    fetched_ += rows.size();
    for (auto& row : rows)
        if (!held_.count(row.lead.id)) store(std::move(row));
    evict();
}

void LeadInboxRowsModel::release(const std::string& id) {
    const auto it = held_.find(id);
    // Holds are counted: a lead held twice stays held until the second release. Releasing one that
    // is not held does nothing.
    if (it != held_.end() && --it->second <= 0) held_.erase(it);
}

void LeadInboxRowsModel::want(int row) const {
    lastAsked_ = row;
    // Rounds down to the start of the batch: asking for row 57 wants rows 40 to 79, or fewer if
    // the list ends sooner. Neighbouring rows then share one fetch.
    const int first = row - row % batchSize;
    const int last = std::min(count(), first + batchSize);
    for (int i = first; i < last; ++i) {
        const auto& id = ids_[static_cast<std::size_t>(i)];
        if (!cache_.count(id) && !pending_.count(id)) wanted_.insert(id);
    }
    // One timer serves all the rows wanted before it fires.
    if (fetchScheduled_ || wanted_.empty()) return;
    fetchScheduled_ = true;
    // Later, on this thread: the view asks for many rows in one pass, and a model must not
    // change while it is read.
    QTimer::singleShot(0, const_cast<LeadInboxRowsModel*>(this), &LeadInboxRowsModel::startFetches);
}

void LeadInboxRowsModel::startFetches() {
    fetchScheduled_ = false;
    std::vector<std::string> batch;
    // Walking the list rather than the wanted set gives batches in list order and drops ids that
    // left the list since they were asked for.
    for (const auto& id : ids_) {
        if (!wanted_.count(id)) continue;
        batch.push_back(id);
        if (static_cast<int>(batch.size()) == batchSize) fetch(std::exchange(batch, {}));
    }
    if (!batch.empty()) fetch(std::move(batch));
    wanted_.clear();
}

void LeadInboxRowsModel::fetch(std::vector<std::string> ids) {
    if (ids.empty()) return;
    // Marked until the answer comes, so that scrolling over the same rows again does not fetch
    // them twice.
    for (const auto& id : ids) pending_.insert(id);
    ++inFlight_;
    AsyncBridge::runWeak(
        this, [fetch = fetch_, ids] { return fetch(ids); },
        [this, ids](std::vector<LeadInboxRow> rows) { arrived(ids, std::move(rows)); });
}

void LeadInboxRowsModel::arrived(const std::vector<std::string>& asked,
                                 std::vector<LeadInboxRow> rows) {
    --inFlight_;
    // Clears the ids asked for, not those returned: an id the store lacks would otherwise stay
    // pending and could not be wanted again.
    for (const auto& id : asked) pending_.erase(id);
    fetched_ += rows.size();
    for (auto& row : rows)
        if (!held_.count(row.lead.id)) store(std::move(row));
    evict();
    Q_EMIT rowsArrived();
}

void LeadInboxRowsModel::evict() {
    if (cache_.size() <= cacheLimit_) return;
    // Farthest from where the view last looked first; rows no longer listed before all.
    std::vector<std::pair<int, std::string>> byDistance;
    byDistance.reserve(cache_.size());
    for (const auto& [id, row] : cache_) {
        // Held and selected rows are passed over whatever their distance, so the cache can stay
        // above its limit when there are many of them.
        if (held_.count(id) || id == selected_) continue;
        const int at = indexOf(id);
        // If the view last looked at row 100, row 10 has distance 90 and row 130 has 30, so row 10
        // goes first.
        byDistance.emplace_back(at < 0 ? INT_MAX : std::abs(at - lastAsked_), id);
    }
    std::sort(byDistance.begin(), byDistance.end(), std::greater<>());
    for (const auto& [distance, id] : byDistance) {
        if (cache_.size() <= cacheLimit_) break;
        cache_.erase(id);
    }
}

void LeadInboxRowsModel::request(const std::string& id) {
    // Fetches at once, without the timer, and works for a lead that is not listed.
    if (!cache_.count(id) && !pending_.count(id)) fetch({id});
}

void LeadInboxRowsModel::refetch(const std::set<std::string>& ids) {
    std::vector<std::string> batch;
    // Uncached ids are left out, as the view will fetch them when it shows them. Pending ones are
    // not, since the answer on its way may predate the change.
    for (const auto& id : ids)
        if (cache_.count(id)) batch.push_back(id);
    // Splits the ids into batches: 100 of them go out as 40, 40 and 20.
    for (std::size_t i = 0; i < batch.size(); i += batchSize)
        fetch({batch.begin() + static_cast<std::ptrdiff_t>(i),
               batch.begin() + static_cast<std::ptrdiff_t>(std::min(
                                   batch.size(), i + static_cast<std::size_t>(batchSize)))});
}

void LeadInboxRowsModel::refetchAll() {
    std::set<std::string> all;
    for (const auto& [id, row] : cache_) all.insert(id);
    refetch(all);
}

std::set<std::string>
LeadInboxRowsModel::cachedIdsTouching(const std::set<std::string>& leadIds,
                                      const std::set<std::string>& postIds,
                                      const std::set<std::string>& accountIds) const {
    std::set<std::string> out;
    for (const auto& [id, row] : cache_)
        if (leadIds.count(id) || postIds.count(row.lead.postId) ||
            accountIds.count(row.lead.accountId) || accountIds.count(row.account.id))
            out.insert(id);
    return out;
}

void LeadInboxRowsModel::setChecked(const std::set<std::string>& ids) {
    if (ids == checked_) return;
    std::set<std::string> moved;
    // Finds the ids whose mark flips: going from a, b to b, c announces a and c but not b.
    std::set_symmetric_difference(ids.begin(), ids.end(), checked_.begin(), checked_.end(),
                                  std::inserter(moved, moved.end()));
    // Replaced before the announcements, because views read the new state through data() in
    // response.
    checked_ = ids;
    for (const auto& id : moved) announce(id, {CheckedRole});
}

void LeadInboxRowsModel::setSelected(const std::optional<std::string>& id) {
    if (id == selected_) return;
    // The new selection is in place before either signal, so the old row already reads as
    // unselected when it is announced.
    const auto before = std::exchange(selected_, id);
    if (before) announce(*before, {SelectedRole});
    if (id) announce(*id, {SelectedRole});
}

void LeadInboxRowsModel::refreshTimes() {
    // Announces just the clock's roles and fetches nothing; the view works out the labels again
    // from the cached rows.
    for (const auto& [id, row] : cache_) announce(id, timedRoles);
}

} // namespace quarry
