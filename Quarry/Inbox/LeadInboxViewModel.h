#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include "Quarry/Inbox/LeadInboxExport.h"
#include "Quarry/Inbox/LeadInboxRowsModel.h"
#include "Quarry/Inbox/LeadInboxSnapshot.h"
#include "Quarry/Platform/Clock.h"
#include "Quarry/Platform/UrlOpener.h"
#include "QuarryCore/Lead/LeadAgeWindow.h"
#include "QuarryCore/Lead/LeadInboxFilter.h"
#include "QuarryCore/Lead/LeadInboxSort.h"
#include "QuarryCore/Lead/LeadReplyFilter.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Store/LeadStoreChanges.h"

namespace quarry {

class StoreReloadObserver;

// The lead inbox's screen model: the query and filters, the listed leads (as ids, their rows
// built on demand), the selected lead and its cached detail, the checked leads and the undo
// toast after an archive. Every list read runs on a worker. An action shows in its rows at once
// and writes on a worker, which then reads the ids and only the touched rows; a refused write
// puts the rows back as they were and says why in `actionError`. Main thread.
class LeadInboxViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY filtersChanged)
    // The filter states as the view compares them.
    Q_PROPERTY(InboxState stateFilter READ stateFilter WRITE setStateFilter NOTIFY filtersChanged)
    Q_PROPERTY(ReplyState replyFilter READ replyFilter WRITE setReplyFilter NOTIFY filtersChanged)
    Q_PROPERTY(AgeWindow ageFilter READ ageFilter WRITE setAgeFilter NOTIFY filtersChanged)
    Q_PROPERTY(SortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY filtersChanged)
    // Empty for none.
    Q_PROPERTY(QString sourceMonitorId READ sourceMonitorIdText WRITE setSourceMonitorIdText NOTIFY
                   filtersChanged)
    Q_PROPERTY(QString tag READ tagText WRITE setTagText NOTIFY filtersChanged)
    Q_PROPERTY(LeadInboxRowsModel* rows READ rows CONSTANT)
    // Until the first list has arrived.
    Q_PROPERTY(bool loading READ isFirstLoading NOTIFY snapshotChanged)
    Q_PROPERTY(QString selectedLeadId READ selectedLeadIdText NOTIFY selectedChanged)
    Q_PROPERTY(int selectionCount READ selectionCount NOTIFY selectionChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionChanged)
    Q_PROPERTY(QString selectionLabel READ selectionLabel NOTIFY selectionChanged)
    Q_PROPERTY(QString headerSummary READ headerSummary NOTIFY snapshotChanged)
    Q_PROPERTY(bool hasUndo READ hasUndo NOTIFY undoChanged)
    Q_PROPERTY(QString undoLabel READ undoLabel NOTIFY undoChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY snapshotChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY snapshotChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY snapshotChanged)
    Q_PROPERTY(QStringList seedLeadTags READ seedLeadTags CONSTANT)
    // The screen's fixed words, by key.
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    // The menus' entries: [{"value","label"}], the first meaning none where a menu has one, and
    // {"divider": true} where a line parts them. The state, reply, age and sort entries also
    // carry their state as "filter".
    Q_PROPERTY(QVariantList stateOptions READ stateOptions CONSTANT)
    Q_PROPERTY(QVariantList replyOptions READ replyOptions CONSTANT)
    Q_PROPERTY(QVariantList ageOptions READ ageOptions CONSTANT)
    Q_PROPERTY(QVariantList sortOptions READ sortOptions CONSTANT)
    Q_PROPERTY(QVariantList monitorOptions READ monitorOptions NOTIFY snapshotChanged)
    Q_PROPERTY(QVariantList tagOptions READ tagOptions NOTIFY snapshotChanged)
    // The five menus' labels.
    Q_PROPERTY(QString sourceMonitorLabel READ sourceMonitorLabel NOTIFY headerChanged)
    Q_PROPERTY(QString ageLabel READ ageLabel NOTIFY headerChanged)
    Q_PROPERTY(QString replyLabel READ replyLabel NOTIFY headerChanged)
    Q_PROPERTY(QString tagLabel READ tagLabel NOTIFY headerChanged)
    Q_PROPERTY(QString sortLabel READ sortLabel NOTIFY headerChanged)
    // The detail pane of the selected lead; empty while none is listed.
    Q_PROPERTY(QVariantMap detail READ detailView NOTIFY detailChanged)
    // Why the latest action did not save; empty when it saved.
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY actionErrorChanged)
    // The CSV export of what the inbox lists.
    Q_PROPERTY(LeadInboxExport* csvExport READ csvExportModel CONSTANT)

public:
    // Each mirrors the store's enumeration of the same name, in the same order.
    enum class InboxState { Active, Archived, All };
    Q_ENUM(InboxState)
    enum class ReplyState { All, Unreplied, Replied };
    Q_ENUM(ReplyState)
    enum class AgeWindow { Last24h, Last7d, Last30d, Any };
    Q_ENUM(AgeWindow)
    enum class SortOrder { NewestPost, NewestStarred, OldestPost, Views, Replies, Likes, Reposts };
    Q_ENUM(SortOrder)

    struct UndoToast {
        std::vector<std::string> leadIds;
        std::string label;
        bool operator==(const UndoToast&) const = default;
    };

    // When the first list is loaded: at once, or when the inbox is first shown (so that a
    // window opening on another tab reads none of the leads).
    enum class FirstLoad { now, whenShown };

    // A live model loads its first list on a worker, and follows store changes under
    // `storeRoot` when one is given.
    LeadInboxViewModel(QuarryBackend backend, std::shared_ptr<Clock> clock,
                       std::optional<std::filesystem::path> storeRoot = std::nullopt,
                       QObject* parent = nullptr, FirstLoad firstLoad = FirstLoad::now);
    ~LeadInboxViewModel() override;

    const LeadInboxSnapshot& snapshot() const { return snapshot_; }
    LeadInboxFilter currentFilter() const;

    QString query() const { return QString::fromStdString(query_); }
    void setQuery(const QString& query);
    InboxState stateFilter() const { return static_cast<InboxState>(state_); }
    void setStateFilter(InboxState state);
    ReplyState replyFilter() const { return static_cast<ReplyState>(reply_); }
    void setReplyFilter(ReplyState reply);
    AgeWindow ageFilter() const { return static_cast<AgeWindow>(age_); }
    void setAgeFilter(AgeWindow age);
    SortOrder sortOrder() const { return static_cast<SortOrder>(sort_); }
    void setSortOrder(SortOrder sort);
    QString sourceMonitorIdText() const;
    void setSourceMonitorIdText(const QString& id);
    QString tagText() const;
    void setTagText(const QString& tag);

    LeadInboxRowsModel* rows() const { return rows_; }
    const std::vector<std::string>& leadIds() const { return rows_->ids(); }
    const std::optional<std::string>& selectedLeadId() const { return selectedLeadId_; }
    QString selectedLeadIdText() const;
    const std::set<std::string>& selection() const { return selection_; }
    int selectionCount() const { return static_cast<int>(selection_.size()); }
    bool allSelected() const;
    QString selectionLabel() const;
    QString headerSummary() const;
    const std::optional<UndoToast>& undo() const { return undo_; }
    bool hasUndo() const { return undo_.has_value(); }
    QString undoLabel() const;
    bool isEmpty() const { return !firstLoading_ && rows_->ids().empty(); }
    bool isFirstLoading() const { return firstLoading_; }
    QString emptyTitle() const;
    QString emptyMessage() const;
    QStringList seedLeadTags() const;
    QVariantList stateOptions() const;
    QVariantList replyOptions() const;
    QVariantList ageOptions() const;
    QVariantList sortOptions() const;
    QVariantList monitorOptions() const;
    QVariantList tagOptions() const;
    QString sourceMonitorLabel() const;
    QString ageLabel() const;
    QString replyLabel() const;
    QString tagLabel() const;
    QString sortLabel() const;
    QVariantMap detailView() const { return detailView_; }
    const std::optional<std::string>& actionError() const { return actionError_; }
    QString actionErrorText() const;
    Q_INVOKABLE void dismissActionError();
    LeadInboxExport& csvExport() const { return *export_; }
    LeadInboxExport* csvExportModel() const { return export_; }
    // Writes started and not yet answered.
    int pendingWrites() const { return pendingWrites_; }

    // Where "Open" hands the post's address; without one nothing opens.
    void setUrlOpener(std::shared_ptr<UrlOpener> opener) { opener_ = std::move(opener); }

    // The listed row of the selected lead, if fetched.
    const LeadInboxRow* selectedRow() const;
    // From the cache (perhaps stale while a fresh one is fetched); none until the first
    // arrives, which a call asks for.
    std::optional<LeadGetResult> selectedDetail();
    // Fetches the detail of `id` on a worker and caches it; `then` gets it, none when no lead
    // has the id.
    using DetailDone = std::function<void(const std::optional<LeadGetResult>&)>;
    void loadDetail(const std::string& id, DetailDone then = {});
    // Marks one cached detail stale, as the operations that change a lead do: the pane keeps it
    // until the fresh one arrives.
    void forgetDetail(const std::string& id);

    // Lists on a worker and shows the result as row differences; the cached rows are fetched
    // again where the store says they moved since the shown list (all of them where it cannot
    // say). `then` runs once it is shown (or overtaken by a load under other filters).
    Q_INVOKABLE void reload() { reload({}); }
    // The inbox is shown: a first load held back until now starts.
    void shown();
    bool waitsToBeShown() const { return !shown_; }
    void reload(std::function<void()> then);
    // Another process's change: a reload, which fetches again only the cached rows it touched.
    void followStoreChange() { reload(); }
    bool isLoading() const { return loading_ || rows_->isFetching() || !detailsWanted_.empty(); }
    // The clock moved on: the rows and the detail pane show their relative times afresh.
    void refreshTimes();
    // The screen came on screen.
    Q_INVOKABLE void screenShown() { reload(); }
    Q_INVOKABLE void select(const QString& leadId);
    Q_INVOKABLE void toggleSelection(const QString& leadId);
    Q_INVOKABLE void toggleSelectAll();
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void archiveSelection();
    Q_INVOKABLE void archiveLead(const QString& leadId);
    Q_INVOKABLE void addTagToSelection(const QString& tag);
    Q_INVOKABLE void undoArchive();
    // The way back from the Archived tab: the leads leave it and return to the active list.
    Q_INVOKABLE void unarchiveSelection();
    Q_INVOKABLE void unarchiveLead(const QString& leadId);
    Q_INVOKABLE void dismissUndo();

    void archive(const std::vector<std::string>& ids, const std::optional<std::string>& note);
    void unarchive(const std::vector<std::string>& ids);
    void setTags(const std::string& leadId, const std::vector<std::string>& tags);
    void addTagsToSelection(const std::vector<std::string>& tags);
    void setAccountNote(const std::string& idOrHandle, const std::optional<std::string>& note);
    // The note editor's save for the account `handle`: an empty note clears it.
    Q_INVOKABLE void saveNote(const QString& handle, const QString& note);
    // Records a reply made outside the app.
    void markReplied(const std::string& leadId);
    // A reply to the account was recorded elsewhere (the reply drawer): its leads' cached
    // details are dropped, as after a reply recorded here, and the inbox reloads.
    void contactRecorded(const std::string& accountId);

    // The detail pane's actions on the listed lead `leadId`.
    // Adds the tag when the lead lacks it, else removes it.
    Q_INVOKABLE void toggleTag(const QString& leadId, const QString& tag);
    // The custom tag as typed: sent normalised, unless that leaves nothing or a tag it has.
    Q_INVOKABLE void addCustomTag(const QString& leadId, const QString& typed);
    Q_INVOKABLE void markLeadReplied(const QString& leadId) { markReplied(leadId.toStdString()); }
    // Opens the lead's post on X.
    Q_INVOKABLE void openOnX(const QString& leadId);
    // A note editor over `initial` that saves to the account `handle`; the caller owns it.
    Q_INVOKABLE QObject* noteEditorFor(const QString& handle, const QString& initial);

    const QuarryBackend& backend() const { return backend_; }

    // The top of the list as one read gives it: the ids of its first rows with the counters
    // and choices of the whole inbox, those rows, whether more follow, and how many leads the
    // filter lists in all (absent when the read could not tell).
    struct Listed {
        LeadInboxIdsResult list;
        std::vector<LeadInboxRow> rows;
        bool more = false;
        std::optional<std::int64_t> listed;
    };
    // Whether the filter lists less than the active leads (a search, a filter or another tab).
    static bool narrowed(const LeadInboxFilter& filter);
    // How many leads the filter lists, where the counters tell it (a filter of the state alone).
    static std::optional<std::int64_t> listedFromCounts(const LeadInboxFilter& filter,
                                                        const LeadInboxCounts& counts);
    // Any thread: the first `rows` rows `filter` lists, as a load reads them.
    static Listed listFrom(const QuarryBackend& backend, const LeadInboxFilter& filter,
                           std::size_t rows, Timestamp now);
    // The pages of `filter`'s list past its first rows, as the rows model reads them.
    static LeadInboxRowsModel::PageFetch
    pageFetch(QuarryBackend backend, std::shared_ptr<Clock> clock, LeadInboxFilter filter);
    Timestamp now() const { return clock_->now(); }

    static std::string undoLabelFor(std::size_t count);
    static QVariantMap texts();

Q_SIGNALS:
    void filtersChanged();
    void snapshotChanged();
    void selectedChanged();
    // A lead chosen to be looked at, by the person or by a notice that opens it, as against
    // the lead the inbox keeps selected by itself.
    void leadChosen(const QString& leadId);
    void selectionChanged();
    void undoChanged();
    // A cached detail arrived or left.
    void detailsChanged();
    void headerChanged();
    void detailChanged();
    void actionErrorChanged();
    // An action of this screen changed the store (other screens of the app may show it).
    void storeWritten();

private:
    // What one load read.
    struct Loaded {
        std::int64_t revision = 0;
        LeadInboxFilter filter{};
        // The first rows come with it, so that the list opens with them rather than
        // placeholders; those already cached are left out.
        Listed listed;
        std::map<std::string, std::string> monitorNames;
        // What moved since the shown revision; none when the store could not say.
        std::optional<LeadStoreChanges> changes;
    };
    static Loaded loadFrom(const QuarryBackend& backend, const LeadInboxFilter& filter,
                           std::size_t rows, Timestamp now, const std::set<std::string>& cached);
    // How many rows a load reads: those listed now, to the page.
    std::size_t rowsToRead() const;
    void startLoad();
    void show(Loaded loaded);
    void setList(Listed listed);
    struct LeadWrite;
    // One action: the leads it touches, how their rows look at once, and the write.
    struct LeadAction {
        std::vector<std::string> leadIds;
        // How a touched row looks at once.
        std::function<void(LeadInboxRow&)> show;
        // Whether a touched lead leaves the list at once.
        bool leaves = false;
        std::function<LeadWrite(const QuarryBackend&, Timestamp)> write;
        // What the screen says when the store refuses.
        std::string failed;
    };
    // The touched rows as they were before an action showed it, where they stood, and the
    // selection then: what a refused write puts back.
    struct Shown {
        std::vector<LeadInboxRow> rows;
        std::vector<std::string> ids;
        std::optional<std::string> selectedLeadId;
        std::set<std::string> selection;
        std::optional<std::int64_t> listed;
    };
    void runAction(LeadAction action);
    void finishAction(const LeadAction& action, const Shown& shown, const LeadInboxFilter& filter,
                      LeadWrite& result);
    void setActionError(std::optional<std::string> message);
    // Keeps the selected and checked leads to those listed.
    void pruneSelection();
    template <class T> void setFilter(T& field, T value);
    void setSelectedLeadId(std::optional<std::string> id);
    void setSelection(std::set<std::string> selection);
    void setUndo(std::optional<UndoToast> undo);
    const LeadInboxRow* listedRow(const std::string& leadId) const;
    void refreshDetail();

    QuarryBackend backend_;
    std::shared_ptr<Clock> clock_;
    LeadInboxSnapshot snapshot_ = LeadInboxSnapshot::empty();
    std::optional<std::string> selectedLeadId_;
    std::string query_;
    LeadInboxState state_ = LeadInboxState::active;
    std::optional<std::string> sourceMonitorId_;
    LeadAgeWindow age_ = LeadAgeWindow::any;
    LeadReplyFilter reply_ = LeadReplyFilter::all;
    std::optional<std::string> tag_;
    LeadInboxSort sort_ = LeadInboxSort::newestPost;
    std::set<std::string> selection_;
    std::optional<UndoToast> undo_;
    LeadInboxRowsModel* rows_;
    StoreReloadObserver* observer_ = nullptr;
    std::shared_ptr<UrlOpener> opener_;
    QVariantMap detailView_;
    // Details on their way, with who waits for each, and cached ones known to be stale.
    std::map<std::string, std::vector<DetailDone>> detailsWanted_;
    std::set<std::string> staleDetails_;
    std::optional<std::string> actionError_;
    // Empty until the user types a path: the suggestion is shown then.
    LeadInboxExport* export_;
    int pendingWrites_ = 0;
    bool loading_ = false;
    bool firstLoading_ = false;
    // Loads wait while false; the first showing starts one.
    bool shown_ = true;
    // Asked for while a load ran: another after it.
    bool loadAgain_ = false;
    std::vector<std::function<void()>> afterLoad_;
    std::int64_t shownRevision_ = 0;
    // How many leads the shown filter lists in all, where known.
    std::optional<std::int64_t> listed_;
};

} // namespace quarry
