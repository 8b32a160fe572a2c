#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QtCore/QAbstractListModel>
#include <QtCore/QString>

#include "Quarry/Monitors/CaughtPostRow.h"
#include "Quarry/Platform/Clock.h"
#include "QuarryCore/Monitor/MonitorFeedItem.h"
#include "QuarryCore/Monitor/MonitorUnseenCountsResult.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Store/MonitorFeedWindow.h"

namespace quarry {

// The feed's rows for a list view: the ordered ids of the feed's first rows, and the items of
// only the rows a view asks for, kept in a bounded cache. With a fetch, a row not yet cached
// shows as a placeholder (`loaded` false) while its batch is read on the worker pool; without
// one, every row's item is given with the ids (a fixture). With a page fetch, the rows are the
// feed's top and more are read as a view nears their end, so that a long feed costs what is
// shown, not what is stored. A new list is applied as row differences (removals, one reorder of
// the rows kept, insertions, changed rows), never as a reset, so a view keeps its scroll
// position and the delegates of unchanged rows.
//
// The row actions (seen, star, hide and its undo) live here too: each shows its mark in its row
// at once, names only the roles it changes, and writes on a worker; the stored post then patches
// the row, and a refused write puts the row back and says why in `actionError`. Nothing is
// reloaded. Without `RowActions` (a fixture) they change nothing.
class MonitorFeedListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Why the latest row action did not save (its row shows what the store holds again); empty
    // when it saved.
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY actionErrorChanged)
    // "Post hidden." while the post hidden last can be shown again; empty otherwise.
    Q_PROPERTY(QString hiddenNotice READ hiddenNotice NOTIFY lastHiddenChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // False while the row's item has not been fetched.
        LoadedRole,
        // The feed item's fields by name, as its JSON form has them.
        ItemRole,
        // Then one role per field the row shows after the post's id, in the order of
        // CaughtPostRow::Field (see `roleOf`).
        FirstFieldRole,
    };
    using Field = CaughtPostRow::Field;
    static constexpr int roleOf(Field field) { return FirstFieldRole + static_cast<int>(field); }
    using Presenter = std::function<CaughtPostRow::Fields(const MonitorFeedItem&)>;
    // Reads the items of the ids that still name a post; runs on a worker.
    using Fetch = std::function<std::vector<MonitorFeedItem>(const std::vector<std::string>&)>;
    // Reads the feed's items after the post (from the top without one), at most the count; runs
    // on a worker.
    using PageFetch = std::function<MonitorFeedWindow(const std::optional<CaughtPost>&, int)>;

    // Rows kept beyond those asked for last are dropped past this many.
    static constexpr std::size_t cacheCapacity = 300;
    // Rows read in one fetch: those asked for and their neighbours.
    static constexpr int batchSize = 40;

    explicit MonitorFeedListModel(QObject* parent = nullptr);

    int count() const { return static_cast<int>(ids_.size()); }
    const std::vector<std::string>& ids() const { return ids_; }
    // The id at the row, or empty.
    std::string idAt(int row) const;
    // The item the row of the id shows, if it has been fetched.
    const MonitorFeedItem* cachedItem(const std::string& id) const;
    std::size_t cachedCount() const { return cache_.size(); }
    // The items of the cached rows, in row order (every row's, without a fetch).
    std::vector<MonitorFeedItem> knownItems() const;
    // Items fetched so far, over the model's life.
    std::int64_t fetchedCount() const { return fetched_; }
    // Fetches asked for or started, and not yet answered.
    int pendingFetches() const { return pendingFetches_ + (fetchQueued_ ? 1 : 0); }

    void setPresenter(Presenter presenter) { presenter_ = std::move(presenter); }
    void setFetch(Fetch fetch) { fetch_ = std::move(fetch); }
    // The feed's rows past the last are read with this; a page asked for under another fetch
    // is dropped when it comes.
    void setPageFetch(PageFetch fetch);
    // Rows follow the last in the feed, read as a view nears it.
    bool hasMore() const { return more_; }
    // Pages asked for and not yet answered.
    bool pageInFlight() const { return pageInFlight_; }
    // The post the next page starts after: the last row's, or one just past it since removed.
    const std::optional<CaughtPost>& lastRow() const { return lastRow_; }

    // Makes the rows the ids, which are unique; `known` items (the first page, or every row of a
    // fixture) are kept, and a cached row whose known item differs is announced changed. `more`:
    // the feed goes on past the ids.
    void setRows(std::vector<std::string> ids, std::vector<MonitorFeedItem> known = {},
                 bool more = false);
    // Makes the rows the items, each one known.
    void setItems(std::vector<MonitorFeedItem> next);
    // The row with the item's id now shows the item: one change of that row. False when no row
    // has the id.
    bool replaceItem(const MonitorFeedItem& item);
    // Drops the row with the id, if any.
    bool removeItem(const std::string& id);
    // Puts the item back as a row at `row` (or the end), unless a row has its id.
    void insertItem(std::size_t row, const MonitorFeedItem& item);
    // The row of the id, or -1.
    int rowOf(const std::string& id) const;

    // The cached rows of these ids moved in the store: they are read again, and keep showing
    // what they showed until then.
    void refetch(const std::set<std::string>& ids);
    // Every cached row is read again.
    void refetchCached();
    std::vector<std::string> cachedIds() const;

    // Every row's presentation may have changed (another selection, renamed monitors, the time):
    // the rows stay, so a view keeps its place.
    void presentationChanged();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    // Reads the page after the last row on a worker; its rows are added when it comes.
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // ---- row actions ----------------------------------------------------------------------

    // What the row actions write with, and what they tell the screen of the posts they moved.
    struct RowActions {
        QuarryBackend backend;
        std::shared_ptr<Clock> clock;
        // A row now shows this item (a mark shown, put back, or as stored).
        std::function<void(const MonitorFeedItem&)> shown;
        // The post's row left the feed.
        std::function<void(const std::string& postId)> removed;
        // A row left came back to the feed.
        std::function<void(const MonitorFeedItem&)> restored;
        // The unseen counts as read after a write.
        std::function<void(MonitorUnseenCountsResult)> unseen;
        // A post hidden before its row was fetched comes back with a load.
        std::function<void()> reload;
    };
    void setRowActions(RowActions actions);

    // The posts marked seen in one turn of the event loop are written together, once the turn
    // is over.
    Q_INVOKABLE void markSeen(const QString& postId);
    // Stars at the current time, also a post already starred.
    Q_INVOKABLE void star(const QString& postId);
    Q_INVOKABLE void hide(const QString& postId);
    // Shows the post hidden last again: its row comes back where it stood at once, and the
    // store unhides it (on failure the row goes again and the action error says so).
    Q_INVOKABLE void undoHide();
    // Forgets the post hidden last: no undo is offered for it any more.
    Q_INVOKABLE void dismissHidden();
    Q_INVOKABLE void dismissActionError();
    // The id of the post hidden last, while its undo is offered.
    const std::optional<std::string>& lastHiddenId() const { return lastHiddenId_; }
    // Says in `actionError` why something the user asked of the feed did not happen.
    void showActionError(std::string message);
    const std::optional<std::string>& actionError() const { return actionError_; }
    QString actionErrorText() const;
    QString hiddenNotice() const;
    // Row writes started and not yet answered.
    int pendingWrites() const { return pendingWrites_; }

Q_SIGNALS:
    void countChanged();
    void actionErrorChanged();
    void lastHiddenChanged();

private:
    struct PostWrite;
    // A mark of a row as the screen shows it before the store has it.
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
    void restoreRow(std::size_t row, const MonitorFeedItem& item);
    void takeUnseen(MonitorUnseenCountsResult unseen);
    void setActionError(std::optional<std::string> message);
    // The row of the item now shows it, and only `roles` of it changed.
    void markItem(const MonitorFeedItem& item, const QList<int>& roles);

    struct Entry {
        MonitorFeedItem item;
        std::uint64_t usedAt = 0;
        // The presentation, made when first asked for under the current generation.
        CaughtPostRow::Fields shown;
        std::uint64_t shownGeneration = 0;
    };

    void removeRowsMissingFrom(const std::vector<std::string>& next);
    void reorderKeptRowsAs(const std::vector<std::string>& next);
    // The ids it inserted.
    std::unordered_set<std::string> insertRowsNewIn(const std::vector<std::string>& next);
    void rebuildRowIndex();
    void keep(MonitorFeedItem item);
    void announce(const std::vector<int>& rows, const QList<int>& roles = {});
    // Asks for the row's batch; called from `data`, so it only queues.
    void want(int row) const;
    void startFetch();
    void fetchIds(std::vector<std::string> ids);
    void arrived(std::uint64_t epoch, std::vector<std::string> asked,
                 std::vector<MonitorFeedItem> items);
    void trim();
    void pageArrived(std::uint64_t epoch, MonitorFeedWindow page);
    // The last row's post, where the next page starts.
    void noteLastRow();
    const CaughtPostRow::Fields& shownOf(Entry& entry) const;
    const CaughtPostRow::Fields& placeholder() const;

    std::vector<std::string> ids_;
    // The rows in the order of their ids, for finding a row by id: one block, rebuilt with
    // each change of the list, where a map would reallocate a node per row each time and
    // scatter them over the heap.
    std::vector<int> rowsById_;
    mutable std::unordered_map<std::string, Entry> cache_;
    mutable std::uint64_t clock_ = 0;
    // Rows asked for and not yet fetched, gathered in one turn of the event loop.
    mutable std::set<int> wanted_;
    mutable bool fetchQueued_ = false;
    std::set<std::string> inFlight_;
    // A fetch's epoch is the number of fetches started before it; an item is taken only from a
    // fetch started after its post last moved, so a late answer never overwrites a newer one.
    std::uint64_t epoch_ = 0;
    std::unordered_map<std::string, std::uint64_t> movedAt_;
    std::int64_t fetched_ = 0;
    int pendingFetches_ = 0;
    std::uint64_t generation_ = 1;
    Presenter presenter_;
    Fetch fetch_;
    PageFetch pageFetch_;
    bool more_ = false;
    bool pageInFlight_ = false;
    mutable bool pageQueued_ = false;
    // Changes with each new list or page fetch: a page asked for before answers nothing.
    std::uint64_t rowsEpoch_ = 0;
    // The post of the last row, kept when its item leaves the cache.
    std::optional<CaughtPost> lastRow_;
    mutable std::optional<CaughtPostRow::Fields> placeholder_;
    QHash<int, QByteArray> roles_;
    std::optional<RowActions> actions_;
    // Posts shown unseen since the last mark-seen write.
    std::vector<std::string> pendingSeen_;
    int pendingWrites_ = 0;
    std::optional<std::string> actionError_;
    // The post hidden last and where its row stood, for its undo.
    std::optional<std::string> lastHiddenId_;
    std::optional<RemovedRow> lastHiddenRow_;
};

} // namespace quarry
