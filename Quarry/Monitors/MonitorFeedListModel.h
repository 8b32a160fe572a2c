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
#include <QtCore/QVariantMap>

#include "QuarryCore/Monitor/MonitorFeedItem.h"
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
class MonitorFeedListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // False while the row's item has not been fetched.
        LoadedRole,
        // The feed item's fields by name, as its JSON form has them.
        ItemRole,
        // Then one role per field the row shows, named as CaughtPostRow::value names them.
        FirstShownRole,
    };
    using Presenter = std::function<QVariantMap(const MonitorFeedItem&)>;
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

Q_SIGNALS:
    void countChanged();

private:
    struct Entry {
        MonitorFeedItem item;
        std::uint64_t usedAt = 0;
        // The presentation, made when first asked for under the current generation.
        QVariantMap shown;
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
    const QVariantMap& shownOf(Entry& entry) const;
    const QVariantMap& placeholder() const;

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
    mutable std::optional<QVariantMap> placeholder_;
    QHash<int, QByteArray> roles_;
};

} // namespace quarry
