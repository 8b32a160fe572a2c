#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Contact/ContactReplyIndex.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Lead/LeadAccount.h"
#include "QuarryCore/Lead/LeadInboxFilter.h"
#include "QuarryCore/Lead/LeadInboxPolicy.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorClientMutationRecord.h"
#include "QuarryCore/Monitor/MonitorFeedItem.h"
#include "QuarryCore/Monitor/MonitorFeedRequest.h"
#include "QuarryCore/Monitor/MonitorFeedResult.h"
#include "QuarryCore/Monitor/MonitorUnseenCountsResult.h"
#include "QuarryCore/Post/CaughtPost.h"
#include "QuarryCore/Post/MatchStrength.h"
#include "QuarryCore/Post/TweetData.h"
#include "QuarryCore/Run/MonitorRun.h"
#include "QuarryCore/Status/AppVersionInfo.h"
#include "QuarryCore/Workflow/MonitorStoreLoadState.h"
#include "QuarryEngine/Store/AccountListEntry.h"
#include "QuarryEngine/Store/AccountOverlay.h"
#include "QuarryEngine/Store/CaughtPostUpsert.h"
#include "QuarryEngine/Store/CaughtPostUpsertResult.h"
#include "QuarryEngine/Store/LeadInboxBase.h"
#include "QuarryEngine/Store/LeadStoreChanges.h"
#include "QuarryEngine/Store/LeadStoreImport.h"
#include "QuarryEngine/Store/LeadStorePayload.h"
#include "QuarryEngine/Store/MonitorFeedWindow.h"
#include "QuarryEngine/Store/MonitorOverview.h"
#include "QuarryEngine/Store/StoreReadCause.h"

namespace quarry {

class FileLock;
class LeadStoreDatabase;
namespace leadstore {
struct CheckedImport;
class ImportNote;
} // namespace leadstore

// The one store of monitors, runs, caught posts, leads and account overlays, kept in the
// database Monitors/monitor-store.sqlite under the support root and shared by every process.
//
// Every operation holds the in-process lock for its whole run and first brings the in-memory
// copy up to date with the database: unchanged when SQLite's data version says no other
// connection wrote, else by reading only the rows the revisions since its own moved. Mutations
// first take an exclusive flock on Monitors/.monitor-store.lock (waiting at most the write-lock
// timeout, and not under the in-process lock, so readers keep answering meanwhile) and catch up
// inside it, so concurrent writers in other processes never lose each other's changes; each
// write is one transaction over the rows it changed. A database that fails to load is never
// written, and a mutation that changes nothing writes and posts nothing.
//
// Monitors/monitor-store.json is the exchange form: while no database exists it is read as the
// store, and the first write imports it whole into a new database; it is never written again.
class LeadStore {
public:
    using PreRewriteHook = std::function<std::optional<std::string>()>;
    using ChangeNotifier = std::function<void()>;

    // Reads nothing until first used (so it may be built on any thread and first read on
    // another); never fails and never writes. An empty hook or notifier is absent.
    // Without a notifier, changes are posted to the observers of `root` with the revision
    // written.
    LeadStore(const std::filesystem::path& root, PreRewriteHook preRewriteHook);
    LeadStore(const std::filesystem::path& root, PreRewriteHook preRewriteHook,
              ChangeNotifier changeNotifier);
    ~LeadStore();
    LeadStore(const LeadStore&) = delete;
    LeadStore& operator=(const LeadStore&) = delete;

    // Posts the cross-process change notice to the observers of `root`.
    static ChangeNotifier defaultChangeNotifier(const std::filesystem::path& root);

    // The store of a program: backed up before the first rewrite by each new build of it.
    static std::shared_ptr<LeadStore> production(const AppVersionInfo& versionInfo,
                                                 const std::filesystem::path& root);

    // The database.
    const std::filesystem::path& filePath() const { return filePath_; }
    // The exchange file imported on first use and written by nobody.
    const std::filesystem::path& exchangeFilePath() const { return exchangeFilePath_; }
    const std::filesystem::path& fileLockPath() const { return fileLockPath_; }

    // How long a mutation waits for another process to release the write lock before it
    // fails with STORAGE_LOCK_FAILED, changing nothing.
    static constexpr std::chrono::milliseconds defaultWriteLockTimeout{30000};
    void setWriteLockTimeout(std::chrono::milliseconds timeout) {
        writeLockTimeoutMs_.store(timeout.count());
    }

    // ---- loading and write outcomes -------------------------------------------------------

    MonitorStoreLoadState loadState();
    // The file's revision as read now (0 for a file that never had one); each write adds one.
    std::int64_t revision();
    // What moved from `revision` to the revision the file holds now; absent when the store
    // cannot tell (a revision it never saw, or a file another build wrote), and the caller
    // reads afresh whatever it shows.
    std::optional<LeadStoreChanges> changesSince(std::int64_t revision);
    // How many times this object read the whole store (catching up with another process's
    // writes row by row does not count).
    std::int64_t fullDecodes() const { return fullDecodes_.load(); }
    // Loads the file afresh whatever the state was; the only way out of a failed state.
    MonitorStoreLoadState reloadFromDisk();
    // The state a store over `root` would load into; takes no lock, keeps and writes nothing.
    static MonitorStoreLoadState inspectLoadState(const std::filesystem::path& root);
    // The failure of the last mutation made through this object, cleared by the call. Prefer
    // the failure returned with each mutation: another thread's mutation replaces this one.
    std::optional<ErrorEnvelope> consumeLastWriteFailure();
    // Why the store cannot be read, as the error every reader answers with (its agent action the
    // advice that fits the cause), having read it afresh; absent when it reads (or there is none
    // yet). A store that could be read once and is busy now answers from what it holds.
    std::optional<ErrorEnvelope> readFailure();
    // The same, from what this object last read alone (no file is looked at): a read made
    // meanwhile may have found the store unreadable.
    std::optional<ErrorEnvelope> failureSeen();
    // The cause of the failure readFailure last gave.
    StoreReadCause failureCause();
    // What the store found and did on its own since last asked (a conversion of the exchange
    // file, an exchange file it converted before and does not read again), one sentence each.
    std::vector<std::string> takeNotices();
    // The exchange file's name once its records went into a database: never read as the store
    // again.
    static std::filesystem::path importedExchangeFilePath(const std::filesystem::path& root);
    // The errors of a mutation whose write did not happen: the write lock not taken, or the
    // file not written for `reason` (a refused or aborted write carries its own code instead).
    static ErrorEnvelope storageLockFailed(const std::optional<std::string>& message);
    // `reason` with the path at fault: what keeps the folder of `path` from being written, else
    // `path` itself.
    static std::string blockedReason(const std::string& reason, const std::filesystem::path& path);
    static ErrorEnvelope storageWriteFailed(const std::string& reason);
    // The store's own reason for a failed write: the message of a failure with its own code,
    // and for STORAGE_WRITE_FAILED the reason without the sentence saying nothing was saved.
    static std::string failureReason(const ErrorEnvelope& error);

    // ---- the exchange form ------------------------------------------------------------------

    // The store in the exchange file's form, exactly as the JSON store wrote it for the same
    // records (sorted keys, its revision); the error of a store that needs recovery.
    Result<std::string> exportedJSON();
    // Merges the records of an exchange file into the store: each record is checked first (as
    // ImportedRecordRules has it; a refused one is listed and never written), then written over
    // the one under its key only where it is newer, and records the file does not hold stay.
    // The writes go in pieces of about two seconds each, the store's lock let go between them;
    // a failure part way puts back what the pieces before wrote. A file that is not there or
    // does not decode changes nothing, and its state comes back; one holding more monitors
    // than a store may is refused whole (MONITOR_LIMIT_REACHED).
    Result<LeadStoreImport> importJSON(const std::filesystem::path& file);
    // Told, once per wait, when a write waits on the store's lock while an import holds it
    // ("an import is running, 40 % done; ..."); set before the store is shared.
    void setLockWaitNotice(std::function<void(const std::string&)> notice) {
        lockWaitNotice_ = std::move(notice);
    }
    // The most records one piece of an import writes, and the longest it writes for.
    static constexpr std::int64_t defaultImportPieceRecords = 20000;
    static constexpr std::chrono::milliseconds defaultImportPieceTime{2000};
    void setImportPieceRecords(std::int64_t records) { importPieceRecords_ = records; }
    void setImportPieceTime(std::chrono::milliseconds time) { importPieceTime_ = time; }

    // ---- the exchange form written as it is read ----------------------------------------------

    // Takes the next piece of an export's text; false stops the export.
    using ExportWrite = std::function<bool(std::string_view)>;
    // The text `exportedJSON` gives, handed to `write` a piece at a time. A store that holds no
    // copy of its records yet reads them from the database a row at a time, so that the export
    // holds one record and one piece at once; else, or while no database exists, the text is
    // made whole. After a failure (or a stop) the pieces given so far are no export.
    Result<void> exportJSON(const ExportWrite& write);

    // ---- caught posts one at a time ----------------------------------------------------------

    // The posts `caughtPosts` lists for these criteria and no limit, handed to `visit` in that
    // order (it returns false to stop), read from the database one at a time at one revision,
    // so that no more than one is held; false, having visited what it read, when the database
    // cannot be read so, and the caller then asks `caughtPosts`.
    bool eachCaughtPostInPlace(const std::optional<std::string>& monitorId, MonitorFeedMatch match,
                               bool includeHidden, bool unseenOnly, MonitorFeedSort sort,
                               const std::function<bool(CaughtPost&&)>& visit);
    // The post ids of the archived leads, read from the database's rows alone; absent when the
    // database cannot be read so, and the caller then asks `allLeads`.
    std::optional<std::set<std::string>> archivedLeadPostIdsInPlace();

    // ---- monitors, runs, client mutations -------------------------------------------------

    std::vector<Monitor> monitors();
    std::optional<Monitor> monitor(const std::string& id);
    std::map<std::string, std::string> monitorNames();
    std::vector<MonitorRun> runs(const std::optional<std::string>& monitorId = std::nullopt);
    std::optional<MonitorRun> run(const std::string& id);
    std::optional<MonitorClientMutationRecord> clientMutationRecord(const std::string& id);
    using MonitorOverview = quarry::MonitorOverview;
    MonitorOverview monitorOverview(const std::string& id);

    Result<void> saveMonitor(const Monitor& monitor);
    Result<void> saveRun(const MonitorRun& run);
    Result<void> saveClientMutation(const std::string& id,
                                    const MonitorClientMutationRecord& record);
    Result<std::optional<Monitor>> deleteMonitor(const std::string& id);
    // Changes the saved monitor with that id on the copy just re-read under the write lock, so
    // that fields other writers changed meanwhile survive; `change` returns whether it changed
    // anything (nothing is written otherwise). Absent, writing nothing, when no monitor has the
    // id: a monitor deleted meanwhile is never re-created.
    Result<std::optional<Monitor>> updateMonitor(const std::string& id,
                                                 const std::function<bool(Monitor&)>& change);

    // ---- caught post keys and upsert ------------------------------------------------------

    static std::string normalizedPostId(std::string_view raw);
    static std::string postId(const TweetData& post);
    static std::string normalizedHandle(std::string_view handle);
    static std::string accountId(const TweetData& post);

    CaughtPostUpsertResult upsertCaughtPost(const std::string& monitorId, const TweetData& post,
                                            const std::vector<std::string>& matchedTerms,
                                            MatchStrength relevance,
                                            const std::optional<std::string>& matchReason,
                                            const std::optional<std::string>& sourceQuote,
                                            Timestamp caughtAt);
    // Several catches of one monitor under one lock and one rewrite of the file: either all of
    // them are stored or, when the write fails, none is, and every result says so. Results
    // follow `items`; a post listed twice is merged twice, as two calls would.
    std::vector<CaughtPostUpsertResult>
    upsertCaughtPosts(const std::string& monitorId, const std::vector<CaughtPostUpsert>& items,
                      Timestamp caughtAt);

    // ---- a monitor run's writes -----------------------------------------------------------

    // Given the run's catches as they will be stored and the monitor as stored now (null when
    // it was deleted meanwhile): changes the monitor's own fields, returning whether it did,
    // and completes the run record.
    using RunRecordFinish = std::function<bool(const std::vector<CaughtPostUpsertResult>& catches,
                                               Monitor* monitor, MonitorRun& run)>;
    // A run's catches (merged as upsertCaughtPosts merges them), the monitor's own changes and
    // the run record under one lock and in one rewrite: either all of it is stored, and `run`
    // becomes the record `finish` completed, or, when the write fails, none of it, `run` is left
    // as given and the failure comes back. Results follow `items`. A deleted monitor stays so.
    Result<std::vector<CaughtPostUpsertResult>>
    recordRun(const std::string& monitorId, const std::vector<CaughtPostUpsert>& items,
              Timestamp caughtAt, MonitorRun& run, const RunRecordFinish& finish);

    // ---- caught post queries, feed and flags ----------------------------------------------

    std::optional<CaughtPost> caughtPost(const std::string& id);
    std::vector<CaughtPost> caughtPosts(const std::optional<std::string>& monitorId,
                                        MonitorFeedMatch match, bool includeHidden, bool unseenOnly,
                                        MonitorFeedSort sort,
                                        const std::optional<std::int64_t>& limit);
    MonitorFeedResult feed(const MonitorFeedRequest& request);
    // The ids of the whole feed the request filters and sorts (its page and cursor aside), from
    // the sorted list the store keeps, without building any item.
    std::vector<std::string> feedIds(const MonitorFeedRequest& request);
    // The feed items of the ids that name a caught post, in the order asked; others are left out.
    // A store that holds no copy yet reads their rows alone where the database allows (so do
    // the counts below), and marks seen on the posts' rows alone.
    std::vector<MonitorFeedItem> feedItems(const std::vector<std::string>& ids);
    std::int64_t unseenCount(const std::optional<std::string>& monitorId, MonitorFeedMatch match);
    // How many caught posts `caughtPosts` would list with these criteria and no limit; with
    // `text`, only those whose text or author holds it (FeedTextSearch).
    std::int64_t caughtPostCount(const std::optional<std::string>& monitorId,
                                 MonitorFeedMatch match, bool includeHidden, bool unseenOnly,
                                 const std::optional<std::string>& text = {});
    MonitorUnseenCountsResult unseenCounts(MonitorFeedMatch match);

    Result<std::vector<MonitorFeedItem>> markSeen(const std::vector<std::string>& postIds);
    Result<std::optional<MonitorFeedItem>> setStarred(const std::string& postId,
                                                      Timestamp starredAt);
    Result<std::optional<MonitorFeedItem>> setHidden(const std::string& postId, bool hidden);

    // ---- reads of only the rows asked for --------------------------------------------------

    // For a front end that shows part of a large store: each reads only the database rows it
    // answers with and keeps no copy of them, so that a process showing a few rows never holds
    // the whole store. Absent when the database cannot be read so (there is none yet, it is
    // busy, damaged or foreign, or a row does not decode); the caller then asks the reads
    // above, which answer from the copy and say what state the store is in.
    // The feed the request filters and sorts (its page, cursor and limit aside) after `after`
    // (only its place in that order counts, so a post since hidden or removed still marks it),
    // from the top without one: at most `limit` items; with `text`, only the posts whose text or
    // author holds it (FeedTextSearch).
    std::optional<MonitorFeedWindow> feedWindow(const MonitorFeedRequest& request,
                                                const std::optional<CaughtPost>& after,
                                                std::int64_t limit,
                                                const std::optional<std::string>& text = {});
    // As `revision`, `changesSince`, `monitors` and `runs` answer, read from the database's rows
    // alone where it allows (so that a front end showing part of a large store never loads a
    // copy of it), else from the copy.
    std::int64_t storedRevision();
    std::optional<LeadStoreChanges> storedChangesSince(std::int64_t revision);
    std::vector<Monitor> storedMonitors();
    std::vector<MonitorRun> storedRuns(const std::optional<std::string>& monitorId);
    // Whether the store reads (the database opens and every record decodes): checked a record
    // at a time where the database allows, else by loading the store.
    bool readable();

    // ---- leads, archive and tags ----------------------------------------------------------

    std::optional<HarvestedLead> lead(const std::string& id);
    std::vector<HarvestedLead> allLeads();
    // Runs `read` over the lead inbox's view of the store as the file now holds it, under the
    // store's lock: `read` must not call back into the store nor keep what it is shown.
    void readInbox(const std::function<void(const LeadInboxBase&)>& read);
    // The inbox page `filter` asks for, as `readInbox` would list it, read from the database's
    // indexed rows for a store that holds no copy of the records yet; absent when the database
    // cannot be used so, and the caller reads the inbox whole. With `countListed`, the page also
    // says how many leads the filter lists in all (the rows past it read and dropped in turn).
    std::optional<LeadInboxPage> inboxPage(const LeadInboxFilter& filter, Timestamp now,
                                           const LeadInboxPolicy& policy,
                                           const std::shared_ptr<const ContactReplyIndex>& replies,
                                           bool countListed = false);
    // Hands `each` the entries of the leads `filter` lists, in its order from its cursor on and at
    // most its limit of them, one at a time and keeping none, until `each` returns false: one
    // forward walk over the database's indexed rows, for a store that holds no copy yet. False
    // when the database cannot be read so (even after some entries were handed on), and the
    // caller reads the inbox whole.
    bool inboxEach(const LeadInboxFilter& filter, Timestamp now,
                   const std::shared_ptr<const ContactReplyIndex>& replies,
                   const std::function<bool(const LeadInboxEntry&)>& each);
    // The inbox entries of the leads with these ids, in the order asked (ids no lead has left
    // out), read from their rows alone as `inboxPage` reads; its counts and filters are not
    // read. Absent as `inboxPage` is.
    std::optional<LeadInboxPage> inboxLeads(const std::vector<std::string>& ids);
    Result<std::optional<HarvestedLead>>
    archive(const std::string& postId, const std::optional<std::string>& note, Timestamp at);
    Result<std::optional<HarvestedLead>> unarchive(const std::string& postId, Timestamp at);
    Result<std::optional<HarvestedLead>>
    setLeadTags(const std::string& postId, const std::vector<std::string>& tags, Timestamp at);

    static std::vector<std::string> normalizedTags(const std::vector<std::string>& tags);

    // ---- accounts ---------------------------------------------------------------------------

    static std::string normalizedAccountId(std::string_view raw);

    std::optional<LeadAccount> account(const std::string& idOrHandle);
    std::vector<LeadAccount> accounts();
    std::vector<CaughtPost> posts(const std::optional<std::string>& accountId = std::nullopt);
    std::vector<HarvestedLead> leads(const std::string& accountId);
    Result<std::optional<LeadAccount>> setAccountTags(const std::string& idOrHandle,
                                                      const std::vector<std::string>& tags);
    Result<std::optional<LeadAccount>> setAccountNote(const std::string& idOrHandle,
                                                      const std::optional<std::string>& note);

    // ---- accounts read on their own rows (LeadStoreAccountsInPlace.cpp) --------------------

    using AccountListEntry = quarry::AccountListEntry;
    // Picks the accounts to build from every account's entry (in `accounts()` order), by id.
    using AccountChoice = std::function<std::vector<std::string>(std::vector<AccountListEntry>)>;
    // The accounts `choose` picks, built whole in its order, all read at one revision from the
    // database's kept rows for a store that holds no copy yet; absent when it holds one or the
    // database cannot be used so, and the caller reads `accounts()`. `choose` must not call
    // back into the store.
    std::optional<std::vector<LeadAccount>> chosenAccountsInPlace(const AccountChoice& choose);
    // The account `account()` builds from these rows (posts and leads in key order).
    static std::optional<LeadAccount> accountFromRows(const std::string& accountId,
                                                      const std::vector<CaughtPost>& posts,
                                                      const std::vector<HarvestedLead>& leads,
                                                      const std::optional<AccountOverlay>& overlay);

private:
    friend class LeadStoreRowReads;
    // Whether the store holds a copy of its records (loaded once, and kept up to date since).
    bool holdsCopy();
    // Which exchange file the payload was read from while no database exists.
    struct ExchangeFileStamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const ExchangeFileStamp&) const;
    };
    struct LoadOutcome;
    struct AccountIndex;
    struct Derived;
    // One catch applied to the payload (LeadStoreDetail.h).
    struct CaughtPostChange;
    CaughtPostChange applyCaughtPostLocked(const std::string& monitorId,
                                           const CaughtPostUpsert& item, Timestamp caughtAt);

    // Decodes an exchange file whole.
    static LoadOutcome loadFile(const std::filesystem::path& file);
    void adoptLocked(LeadStorePayload payload, MonitorStoreLoadState state);
    // Reads the whole store afresh: the database, else the exchange file.
    void loadLocked();
    void loadExchangeFileLocked();
    // What moved in each revision since `historyFloor_`, oldest first.
    void rememberLocked(LeadStoreChanges changes);
    // After a write of only its rows, made before the first load: that revision is remembered
    // with what it moved (so that the first load still knows it), and the change told.
    void keepRowWriteLocked(LeadStoreChanges moved, std::int64_t revision);
    void forgetHistoryLocked();

    std::chrono::milliseconds writeLockTimeout() const {
        return std::chrono::milliseconds(writeLockTimeoutMs_.load());
    }
    void refreshLocked();
    Result<void> persistLocked();
    // The file a store needing recovery failed to read, as its error names it.
    std::string unreadableFile() const;
    // Runs `body` holding the exclusive file lock and then the in-process lock; on a lock
    // failure records it and returns `fallback(failure)` without running the body.
    template <class Body, class Fallback> auto withWriteFileLock(Fallback fallback, Body body);
    // A mutation that returns a record: both locks, the payload re-read, and on a lock failure
    // no record with that failure.
    template <class Outcome, class Body> Outcome mutation(Body body);

    // The payload for changing: what is derived from it is rebuilt on next use.
    LeadStorePayload& mutablePayloadLocked();
    Derived& derivedLocked();
    const AccountIndex& accountIndexLocked();
    // The account as `materializeAccountLocked` builds it, built once per payload.
    const std::optional<LeadAccount>& cachedAccountLocked(const std::string& accountId);

    // The posts passing the criteria in the sort's order, kept until the payload changes.
    const std::vector<const CaughtPost*>&
    caughtPostsLocked(const std::optional<std::string>& monitorId, MonitorFeedMatch match,
                      bool includeHidden, bool unseenOnly, MonitorFeedSort sort);
    std::int64_t caughtPostCountLocked(const std::optional<std::string>& monitorId,
                                       MonitorFeedMatch match, bool includeHidden, bool unseenOnly);
    std::unique_ptr<LeadInboxBase> makeInboxBaseLocked();
    std::vector<MonitorRun> runsLocked(const std::optional<std::string>& monitorId) const;
    // The monitors, runs and client mutation records read alone, for a store that holds no copy
    // yet; absent when it holds one or the database cannot be used so.
    std::optional<LeadStorePayload> settingsInPlaceLocked();
    std::optional<MonitorOverview> monitorOverviewInPlaceLocked(const std::string& id);
    RelationshipMemory memoryLocked(const CaughtPost& post);
    MonitorFeedItem feedItemLocked(const CaughtPost& post);

    std::string canonicalAccountIdLocked(const std::string& idOrHandle);
    std::set<std::string> accountIdsLocked();
    std::optional<LeadAccount> materializeAccountLocked(const std::string& accountId);

    template <class Change>
    Result<std::optional<HarvestedLead>> changeLead(const std::string& postId, Timestamp at,
                                                    Change change);
    template <class Change>
    Result<std::optional<LeadAccount>> changeAccountOverlay(const std::string& idOrHandle,
                                                            Change change);
    Result<std::optional<MonitorFeedItem>>
    changeCaughtPostFlags(const std::string& postId, const std::optional<Timestamp>& starredAt,
                          const std::optional<bool>& hidden);
    // The same change made on the post's and its lead's rows alone, for a store that holds no
    // copy of the records yet; absent when the database cannot be used so (missing, damaged,
    // busy), and the caller reads the store whole.
    std::optional<Result<std::optional<MonitorFeedItem>>>
    changeCaughtPostFlagsInPlaceLocked(const std::string& key,
                                       const std::optional<Timestamp>& starredAt,
                                       const std::optional<bool>& hidden);
    // The feed's page and the unseen counts read from the database's indexed rows and kept
    // counts, for a store that holds no copy yet; absent when the database cannot be used so.
    std::optional<MonitorFeedResult> feedInPlaceLocked(const MonitorFeedRequest& request);
    std::optional<MonitorUnseenCountsResult> unseenCountsInPlaceLocked(MonitorFeedMatch match);
    std::optional<LeadInboxPage> inboxPageInPlaceLocked(
        const LeadInboxFilter& filter, Timestamp now, const LeadInboxPolicy& policy,
        const std::shared_ptr<const ContactReplyIndex>& replies, bool countListed);
    class InboxAccounts;
    // A run's writes made on the rows it touches alone, for a store that holds no copy of the
    // records yet; absent when the database cannot be used so, and the caller reads it whole.
    std::optional<Result<std::vector<CaughtPostUpsertResult>>>
    recordRunInPlaceLocked(const std::string& monitorId, const std::vector<CaughtPostUpsert>& items,
                           Timestamp caughtAt, MonitorRun& run, const RunRecordFinish& finish);
    Result<std::vector<CaughtPostUpsertResult>>
    recordRunLocked(const std::string& monitorId, const std::vector<CaughtPostUpsert>& items,
                    Timestamp caughtAt, MonitorRun& run, const RunRecordFinish& finish);
    // ---- a mutation made on the copy of its rows alone ----------------------------------------
    // For a store that holds no copy yet, under the write lock: reads the records `wanted`
    // names, and then those `more` names from what was read, at one revision into the payload,
    // so that a mutation written for the whole copy runs on them and writes only what it
    // touches; false, changing nothing, when the database cannot be used so.
    bool
    adoptRowCopyLocked(const LeadStoreChanges& wanted,
                       const std::function<LeadStoreChanges(const LeadStorePayload&)>& more = {});
    // Drops that copy: the next operation reads rows again.
    void dropRowCopyLocked();
    // The lead under `key` read from its row alone; absent when the database cannot be read so.
    std::optional<std::optional<HarvestedLead>> leadInPlaceLocked(const std::string& key);

    // `store` returns whether it changed the payload; nothing is written when it did not.
    Result<void> saveEntry(const std::function<bool(LeadStorePayload&)>& store);

    // ---- writes of monitors, runs and client mutations on their rows alone ------------------
    // For a store that holds no copy of the records yet, under the write lock: absent when the
    // database cannot be used so, and the caller reads the store whole.
    // `store` given the monitors, runs and client mutations read alone (as saveEntry's is).
    std::optional<Result<void>>
    saveEntryInPlaceLocked(const std::function<bool(LeadStorePayload&)>& store);
    // The monitor's record changed, or removed with its id taken off the posts it caught.
    std::optional<Result<std::optional<Monitor>>>
    updateMonitorInPlaceLocked(const std::string& id, const std::function<bool(Monitor&)>& change);
    std::optional<Result<std::optional<Monitor>>> deleteMonitorInPlaceLocked(const std::string& id);
    // The records `checked` takes in from the exchange file open on `fd` (as `before` stamped
    // it), written in pieces, each under both locks, counted into `out`; every piece put back
    // on a failure.
    Result<void> mergeCheckedRecords(int fd, const struct ::stat& before,
                                     const leadstore::CheckedImport& checked, LeadStoreImport& out,
                                     leadstore::ImportNote& note);
    // The store's file lock, waited for at most the write-lock timeout; a wait on an import is
    // told to the notice and named in the failure.
    Result<FileLock, ErrorEnvelope> acquireWriteFileLock();
    // Where a running import notes how far it is.
    std::filesystem::path importNotePath() const;
    // A store that holds no copy and has no database but an exchange file waiting for its
    // first-start import: the file's records streamed into a new database at the file's own
    // revision, so that the write under way reads and writes rows. Nothing is made when the file
    // does not stream whole (the store then reads it whole as before, and says what is wrong).
    void importWaitingExchangeFileLocked();
    // Gives the exchange file, whose records the database at filePath_ now holds, its imported
    // name, so that it is read as the store never again.
    void markExchangeFileImportedLocked();
    // Whether the exchange file with `stamp` is one a database was made from already.
    bool exchangeFileImportedLocked(const struct ::stat& stamp);
    void noticeLocked(std::string text);
    std::optional<ErrorEnvelope> failureLocked();
    void failLoadLocked(MonitorStoreLoadState state, StoreReadCause cause, std::string problem);
    // Writes the rows of `touched_` as `rows` holds them at one revision above `rows`'.
    Result<void> writeRowsInPlaceLocked(LeadStoreDatabase& database, LeadStorePayload& rows);

    // ---- accounts read and written on their own rows, for a store that holds no copy yet;
    // each absent when it holds one or the database cannot be used so
    // (LeadStoreAccountsInPlace.cpp)
    std::optional<std::optional<LeadAccount>> accountInPlaceLocked(const std::string& idOrHandle);
    std::optional<std::vector<CaughtPost>> accountPostsInPlaceLocked(const std::string& idOrHandle);
    std::optional<std::vector<HarvestedLead>>
    accountLeadsInPlaceLocked(const std::string& idOrHandle);
    std::optional<Result<std::optional<LeadAccount>>>
    changeAccountOverlayInPlaceLocked(const std::string& idOrHandle,
                                      const std::function<void(AccountOverlay&)>& change);

    std::filesystem::path root_;
    std::filesystem::path filePath_;
    std::filesystem::path fileLockPath_;
    std::atomic<std::chrono::milliseconds::rep> writeLockTimeoutMs_{
        defaultWriteLockTimeout.count()};
    std::mutex lock_;
    LeadStorePayload payload_;
    MonitorStoreLoadState loadState_;
    PreRewriteHook preRewriteHook_;
    ChangeNotifier changeNotifier_;
    std::optional<ErrorEnvelope> lastWriteFailure_;
    std::function<void(const std::string&)> lockWaitNotice_;
    std::int64_t importPieceRecords_ = defaultImportPieceRecords;
    std::chrono::milliseconds importPieceTime_ = defaultImportPieceTime;
    // The revision the last write through this object made, which the change notice names.
    std::optional<std::int64_t> writtenRevision_;

    std::filesystem::path exchangeFilePath_;
    std::unique_ptr<LeadStoreDatabase> database_;
    // The connection single rows are read over while no copy is held.
    std::unique_ptr<LeadStoreDatabase> rowReader_;
    // The data version the payload was last brought up to date at.
    std::int64_t seenDataVersion_ = -1;
    // The payload may hold a change the database does not (its write failed).
    bool stale_ = false;
    std::optional<ExchangeFileStamp> exchangeStamp_;
    bool firstLoadDone_ = false;
    // Why the last load failed, when it did; and whether the first load found the database
    // busy (so that nothing is held to answer from).
    StoreReadCause loadCause_{};
    std::string loadProblem_;
    bool busyLoad_ = false;
    std::vector<std::string> notices_;
    std::set<std::string> noticed_;
    std::atomic<std::int64_t> fullDecodes_{0};
    // The keys the running mutation saved, changed or removed.
    LeadStoreChanges touched_;
    // The revisions after historyFloor_ up to the payload's, each with what it moved; bounded.
    static constexpr std::size_t historyRevisions = 256;
    static constexpr std::size_t historyIds = 1 << 20;
    std::deque<LeadStoreChanges> history_;
    std::size_t historyIdCount_ = 0;
    std::int64_t historyFloor_ = 0;
    // Everything derived from the payload, dropped whenever it changes.
    std::unique_ptr<Derived> derived_;
};

} // namespace quarry
