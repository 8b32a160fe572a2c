#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QtCore/QAbstractListModel>
#include <QtCore/QByteArray>
#include <QtCore/QHash>

#include "Quarry/Platform/Clock.h"
#include "QuarryCore/Lead/LeadInboxRow.h"

namespace quarry {

// The inbox's list: the ordered ids of the listed leads read so far, and a bounded cache of the
// rows near where the view looks. With a page fetch, the ids are the list's top and more are
// read a page at a time as a view nears their end, so that a long inbox costs what is shown,
// not what is stored. A row the view asks for before it is cached shows as a placeholder
// (`loaded` false) while its batch is fetched on the worker pool; the batch's arrival patches
// just those rows. New ids are applied as row differences, so delegates of untouched rows and
// the scroll position stay; only a new order of the whole list resets it. Main thread.
class LeadInboxRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // One role per field a row shows.
    enum Role {
        IdRole = Qt::UserRole,
        LoadedRole,
        AuthorRole,
        HandleRole,
        AgeRole,
        TextRole,
        MonitorChipsRole,
        ReplyChipRole,
        ReplyStateRole,
        RepliedRole,
        LastContactLineRole,
        TagPillsRole,
        ArchivedRole,
        CheckedRole,
        SelectedRole,
    };
    Q_ENUM(Role)
    // A tag pill's `kind`: the lead's own tag, the account's, or a suggestion not applied.
    enum class TagKind { TagLead, TagAccount, TagInactive };
    Q_ENUM(TagKind)
    // As a number, which is what the views' enumeration values are.
    static int tagKindNumber(TagKind kind) { return static_cast<int>(kind); }

    // The rows of `ids` from the store, on a worker; ids it lacks are left out.
    using Fetch = std::function<std::vector<LeadInboxRow>(const std::vector<std::string>&)>;
    // The rows of the list's page that starts `offset` rows down, at most `limit` of them, and
    // whether more follow; on a worker.
    struct Page {
        std::vector<LeadInboxRow> rows;
        bool more = false;
    };
    using PageFetch = std::function<Page(std::size_t offset, int limit)>;
    // Rows are fetched, and pages read, in aligned runs of this many ids.
    static constexpr int batchSize = 40;
    static constexpr std::size_t defaultCacheLimit = 400;
    // A new list that moves more rows than this is applied as a reset.
    static constexpr std::size_t maxMoves = 200;

    LeadInboxRowsModel(Fetch fetch, std::shared_ptr<Clock> clock, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(ids_.size()); }
    // The row of the lead, or -1; for a view that keeps its place when the lead leaves.
    Q_INVOKABLE int rowOfLead(const QString& leadId) const {
        const auto it = std::find(ids_.begin(), ids_.end(), leadId.toStdString());
        return it == ids_.end() ? -1 : static_cast<int>(it - ids_.begin());
    }

    const std::vector<std::string>& ids() const { return ids_; }
    bool contains(const std::string& id) const { return positions_.count(id) > 0; }
    // The position of `id`, or -1.
    int indexOf(const std::string& id) const;
    // Applies a new list as removals, moves and insertions; one that reorders the whole list
    // (another sort) as a reset. Cached rows stay cached. `more`: the list goes on past the ids.
    void setIds(std::vector<std::string> ids);
    void setIds(std::vector<std::string> ids, bool more);
    // The pages past the last id are read with this; a page asked for under another fetch or
    // before the list last changed is dropped when it comes.
    void setPageFetch(PageFetch fetch);
    bool hasMore() const { return more_; }
    bool pageInFlight() const { return pageInFlight_; }
    bool canFetchMore(const QModelIndex& parent) const override;
    // Reads the page after the last id on a worker; its rows are added when it comes.
    void fetchMore(const QModelIndex& parent) override;

    const LeadInboxRow* cached(const std::string& id) const;
    // Caches `row` as the list now shows it; only the roles that differ are announced.
    void put(LeadInboxRow row);
    // Rows read from the store elsewhere (with a list, after a write): counted as fetched. A
    // held row keeps what its action shows.
    void putFetched(std::vector<LeadInboxRow> rows);
    // While held, fetched rows of the lead do not overwrite what an action shows.
    void hold(const std::string& id) { ++held_[id]; }
    void release(const std::string& id);
    // Fetches the row of `id` unless it is cached or on its way.
    void request(const std::string& id);
    // Fetches anew the cached rows among `ids`; each is patched if it changed.
    void refetch(const std::set<std::string>& ids);
    // Fetches anew every cached row: what follows a change the store cannot itemise.
    void refetchAll();
    // The cached ids whose lead, post or account is one of these.
    std::set<std::string> cachedIdsTouching(const std::set<std::string>& leadIds,
                                            const std::set<std::string>& postIds,
                                            const std::set<std::string>& accountIds) const;

    void setChecked(const std::set<std::string>& ids);
    void setSelected(const std::optional<std::string>& id);
    // The clock moved on: cached rows show their relative times afresh.
    void refreshTimes();

    void setCacheLimit(std::size_t limit) { cacheLimit_ = limit; }
    std::size_t cachedCount() const { return cache_.size(); }
    // How many rows were read from the store in all, and whether a fetch is under way.
    std::size_t fetchedCount() const { return fetched_; }
    bool isFetching() const {
        return inFlight_ > 0 || fetchScheduled_ || pageInFlight_ || pageQueued_;
    }
    // A row's value for a role, as the view reads it.
    static QVariant value(const LeadInboxRow& row, int role, Timestamp now);

Q_SIGNALS:
    void countChanged();
    // Fetched rows were cached.
    void rowsArrived();

private:
    void want(int row) const;
    void startFetches();
    void fetch(std::vector<std::string> ids);
    void arrived(const std::vector<std::string>& asked, std::vector<LeadInboxRow> rows);
    void pageArrived(std::uint64_t epoch, Page page);
    void store(LeadInboxRow row);
    void evict();
    void rebuildPositions();
    void announce(const std::string& id, const QList<int>& roles);

    Fetch fetch_;
    std::shared_ptr<Clock> clock_;
    std::vector<std::string> ids_;
    std::unordered_map<std::string, int> positions_;
    std::unordered_map<std::string, LeadInboxRow> cache_;
    std::map<std::string, int> held_;
    std::set<std::string> checked_;
    std::optional<std::string> selected_;
    std::size_t cacheLimit_ = defaultCacheLimit;
    std::size_t fetched_ = 0;
    int inFlight_ = 0;
    // Asked for by the view, not yet fetched; data() is const, the asking is not.
    mutable std::set<std::string> wanted_;
    mutable std::set<std::string> pending_;
    mutable bool fetchScheduled_ = false;
    mutable int lastAsked_ = 0;
    PageFetch pageFetch_;
    bool more_ = false;
    bool pageInFlight_ = false;
    mutable bool pageQueued_ = false;
    // Changes with each new list or page fetch: a page asked for before answers nothing.
    std::uint64_t listEpoch_ = 0;
};

} // namespace quarry
