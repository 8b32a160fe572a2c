/*
 * Applies row actions optimistically: the row changes first, a worker then writes to the store,
 * and the answer either confirms or reverts what was shown. Seen, star and hide go through
 * writeMarks and finishWrite, with showMarks changing the cached items and returning the values
 * they replaced, which serve as the rollback. Undoing a hide has its own write, since its failure
 * must take a row out. The public actions return early until setRowActions has been called, and
 * the private helpers that use actions_ directly depend on that check. pendingWrites_ goes up
 * before a write is queued and down first thing in its answer.
 */
#include <algorithm>
#include <utility>

#include <QtCore/QTimer>

#include "Quarry/Models/Published.h"
#include "Quarry/Monitors/MonitorFeedListModel.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryEngine/Backend/MonitorService.h"

// The feed's row actions: seen, star, hide and its undo.
namespace quarry {

namespace {

// These texts are prefixes: the store's message follows after a colon, as in "The star was not
// saved: " and then the error's message.
constexpr const char* starFailed = "The star was not saved";
constexpr const char* hideFailed = "The post was not hidden";
constexpr const char* unhideFailed = "The post was not shown again";
constexpr const char* seenFailed = "The posts were not marked seen";

// The roles a mark of the flag changes, the item's own included.
QList<int> rolesOf(bool CaughtPost::*flag) {
    // ItemRole is included because it carries the whole item, so a changed flag changes it too.
    QList<int> roles{MonitorFeedListModel::ItemRole};
    // Any flag other than starred gets the seen fields, so a mark of a third flag needs its own
    // case here.
    const auto& fields =
        flag == &CaughtPost::starred ? CaughtPostRow::starFields() : CaughtPostRow::seenFields();
    for (const auto field : fields) roles.push_back(MonitorFeedListModel::roleOf(field));
    return roles;
}

} // namespace

// What a row write came to, read on the worker after the write.
struct MonitorFeedListModel::PostWrite {
    // Empty means that the write succeeded, and finishWrite chooses between patching and rollback
    // by this alone.
    std::optional<ErrorEnvelope> error;
    // The posts as stored after the write.
    std::vector<MonitorFeedItem> posts;
    // The write functions leave this empty; writeMarks fills it once the write has succeeded.
    MonitorUnseenCountsResult unseen;
};

void MonitorFeedListModel::setRowActions(RowActions actions) {
    actions_ = std::move(actions);
}

void MonitorFeedListModel::markSeen(const QString& postId) {
    if (!actions_) return;
    // Rows that come on screen together are marked in one write.
    const bool first = pendingSeen_.empty();
    pendingSeen_.push_back(postId.toStdString());
    // Only the id that finds the list empty starts the timer. Three rows marked in one turn give
    // one timer and one write of three ids.
    if (first) QTimer::singleShot(0, this, &MonitorFeedListModel::markPendingSeen);
}

void MonitorFeedListModel::markPendingSeen() {
    if (pendingSeen_.empty()) return;
    // Emptying the list before the write lets the next markSeen see it empty and start a new
    // timer; ids left behind would keep later marks from being scheduled.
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

void MonitorFeedListModel::star(const QString& postId) {
    if (!actions_) return;
    const auto id = postId.toStdString();
    // Read before the work is queued, so the stored time is that of the action and not of the
    // moment a worker gets to it.
    const auto at = actions_->clock->now();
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

void MonitorFeedListModel::hide(const QString& postId) {
    if (!actions_) return;
    const auto id = postId.toStdString();
    // The feed leaves hidden posts out: the row goes at once and comes back if the write fails.
    std::optional<RemovedRow> removed;
    // Without a cached item there is nothing to put back, so the row stays until the store's
    // answer reports the post hidden and finishWrite drops it.
    if (const auto* item = cachedItem(id)) {
        // The index and the item are copied before hideRow, as neither can be looked up by id once
        // the row is gone.
        removed = RemovedRow{static_cast<std::size_t>(rowOf(id)), *item};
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

void MonitorFeedListModel::undoHide() {
    if (!actions_ || !lastHiddenId_) return;
    // Taking the id and row out at once makes a second undo return early, and leaves the slot free
    // for a post hidden while this write runs.
    const std::string id = *std::exchange(lastHiddenId_, std::nullopt);
    const auto row = std::exchange(lastHiddenRow_, std::nullopt);
    Q_EMIT lastHiddenChanged();
    // A list set since the hide may already hold the post, or be shorter. A row hidden at index 7
    // goes to the end, index 5, when only five rows are left.
    if (row && rowOf(id) < 0)
        restoreRow(std::min(row->index, static_cast<std::size_t>(rowCount())), row->item);
    ++pendingWrites_;
    AsyncBridge::runWeak(
        this,
        [backend = actions_->backend, id] {
            auto result = backend.monitors().monitorPostUnhide(id);
            PostWrite write{result.failure(), {}, {}};
            if (result) write.posts.push_back(std::move(*result));
            if (!write.error) write.unseen = backend.monitors().monitorUnseenCounts();
            return write;
        },
        [this, id](PostWrite result) {
            --pendingWrites_;
            if (result.error) {
                // The store still has the post hidden, so the row shown early is taken out again.
                hideRow(id);
                setActionError(std::string(unhideFailed) + ": " + result.error->message);
                return;
            }
            setActionError(std::nullopt);
            takeUnseen(std::move(result.unseen));
            // A post hidden before the feed had fetched its row comes back with a load.
            if (rowOf(id) < 0 && actions_->reload) actions_->reload();
        });
}

void MonitorFeedListModel::dismissHidden() {
    if (!lastHiddenId_) return;
    lastHiddenId_.reset();
    lastHiddenRow_.reset();
    Q_EMIT lastHiddenChanged();
}

void MonitorFeedListModel::hideRow(const std::string& postId) {
    // The callback runs only if a row was really dropped, so hiding a post that has no row tells
    // the screen nothing.
    if (removeItem(postId) && actions_->removed) actions_->removed(postId);
}

void MonitorFeedListModel::restoreRow(std::size_t row, const MonitorFeedItem& item) {
    insertItem(row, item);
    if (actions_->restored) actions_->restored(item);
}

void MonitorFeedListModel::takeUnseen(MonitorUnseenCountsResult unseen) {
    if (actions_->unseen) actions_->unseen(std::move(unseen));
}

void MonitorFeedListModel::markItem(const MonitorFeedItem& item, const QList<int>& roles) {
    const int row = rowOf(item.id());
    if (row < 0) return;
    // The item is stored before the row is announced, so that a view reading the row in response
    // finds the new values.
    keep(item);
    announce({row}, roles);
    if (actions_ && actions_->shown) actions_->shown(item);
}

std::vector<MonitorFeedListModel::RowMark>
MonitorFeedListModel::showMarks(const std::vector<RowMark>& marks) {
    std::vector<RowMark> changed;
    for (const auto& mark : marks) {
        const auto* cached = cachedItem(mark.postId);
        // Marks that change nothing are left out of the result. A post already starred is
        // therefore not unstarred when starring it again fails.
        if (!cached || cached->caughtPost.*mark.flag == mark.shown) continue;
        // Keeps the value from before the change: marking an unseen post seen returns a mark with
        // false, and showing that mark again restores the row.
        changed.push_back({mark.postId, mark.flag, cached->caughtPost.*mark.flag});
        // Works on a copy, because markItem stores into the same cache that the pointer refers to.
        auto item = *cached;
        item.caughtPost.*mark.flag = mark.shown;
        markItem(item, rolesOf(mark.flag));
    }
    return changed;
}

void MonitorFeedListModel::writeMarks(std::vector<RowMark> shown,
                                      std::function<PostWrite(const QuarryBackend&)> write,
                                      std::string failed, std::optional<RemovedRow> removed) {
    ++pendingWrites_;
    AsyncBridge::runWeak(
        this,
        [backend = actions_->backend, write = std::move(write)] {
            auto result = write(backend);
            // Read here, off the main thread: the counts scan the whole store.
            if (!result.error) result.unseen = backend.monitors().monitorUnseenCounts();
            return result;
        },
        [this, shown = std::move(shown), failed = std::move(failed), removed = std::move(removed)](
            PostWrite result) { finishWrite(shown, removed, result, failed); });
}

void MonitorFeedListModel::finishWrite(const std::vector<RowMark>& shown,
                                       const std::optional<RemovedRow>& removed, PostWrite& result,
                                       const std::string& failed) {
    --pendingWrites_;
    if (result.error) {
        // The marks put back are the stored ones: nothing is left to write again.
        for (const auto& mark : shown) (void)showMarks({mark});
        // The row may be back already, through an undo or a new list, and must not be added twice.
        if (removed && rowOf(removed->item.id()) < 0) restoreRow(removed->index, removed->item);
        setActionError(failed + ": " + result.error->message);
        // The undo offer is withdrawn only if it is still for this post; another post hidden in
        // the meantime keeps its own.
        if (removed && lastHiddenId_ == removed->item.id()) dismissHidden();
        return;
    }
    // A write that succeeds also clears the message of an earlier failure, so the text reflects
    // the write answered last.
    setActionError(std::nullopt);
    // The stored marks win over what the row showed (another process may have written too).
    for (const auto& stored : result.posts) {
        // A post whose row has left the feed since the write began is not patched.
        if (rowOf(stored.id()) < 0) continue;
        if (stored.caughtPost.hidden) {
            hideRow(stored.id());
            continue;
        }
        // What the store holds is shown as it is; no write follows.
        (void)showMarks({{stored.id(), &CaughtPost::seen, stored.caughtPost.seen},
                         {stored.id(), &CaughtPost::starred, stored.caughtPost.starred}});
    }
    takeUnseen(std::move(result.unseen));
}

void MonitorFeedListModel::setActionError(std::optional<std::string> message) {
    publish(this, actionError_, std::move(message), &MonitorFeedListModel::actionErrorChanged);
}

void MonitorFeedListModel::dismissActionError() {
    setActionError(std::nullopt);
}

void MonitorFeedListModel::showActionError(std::string message) {
    setActionError(std::move(message));
}

QString MonitorFeedListModel::actionErrorText() const {
    return optionalText(actionError_);
}

QString MonitorFeedListModel::hiddenNotice() const {
    return lastHiddenId_ ? QStringLiteral("Post hidden.") : QString();
}

} // namespace quarry
