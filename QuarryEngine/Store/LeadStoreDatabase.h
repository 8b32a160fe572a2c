#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Error/Result.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Lead/LeadInboxSort.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorFeedRequest.h"
#include "QuarryCore/Run/MonitorRun.h"
#include "QuarryCore/Workflow/MonitorStoreLoadState.h"
#include "QuarryEngine/Store/LeadStoreChanges.h"
#include "QuarryEngine/Store/LeadStorePayload.h"
#include "QuarryEngine/Store/StoreError.h"
#include "QuarryEngine/Store/StoreReadCause.h"

struct sqlite3;

namespace quarry {

// Monitors/monitor-store.sqlite: the lead store's records, one row per record in a table per
// kind (the record's JSON form as its body), a revision row that every write adds one to, and
// the keys each recent revision moved, so that a process holding an older copy reads only what
// moved. WAL mode, so readers never wait for the writer; the schema's version is the file's
// user_version and it carries its own application_id, so a foreign database is never taken
// for ours (nor written to).
class LeadStoreDatabase {
public:
    static constexpr std::int64_t schemaVersion = 5;
    // How many copies taken before a schema migration (Backups/schema-migrations/) are kept.
    static constexpr std::int64_t keptMigrationBackups = 10;
    // How many revisions of moved keys a write keeps.
    static constexpr std::int64_t keptRevisions = 256;

    // `busy`: another connection held the database past the busy timeout.
    enum class Status { ok, missing, unreadable, unsupported, busy };
    // Why a database could not be opened or read, for the advice that fits it: a damaged file,
    // a log beside it that belongs to another database, no free space, a folder that cannot be
    // written, another program's lock, or some other failure of the system.
    using Cause = StoreReadCause;
    struct Opened {
        Status status = Status::missing;
        std::unique_ptr<LeadStoreDatabase> database;
        std::string message;
        Cause cause = Cause::none;
    };
    // Opens the database at `path`; never creates one. Reads go through a read-only connection,
    // which can not replay a log, and a log beside the file that does not belong to it (another
    // database's, or one older than the file) is refused unread, naming it. Writes open their
    // own connection when first made. Waits for a busy database at most `busyTimeout` per
    // statement. A database of an older schema is copied aside (SQLite's online backup) and then
    // migrated; when the copy fails it is left as it is and refused.
    static Opened open(const std::filesystem::path& path, std::chrono::milliseconds busyTimeout);
    // The exchange file a database was made from, as the file system stamped it then.
    struct ImportedFile {
        std::int64_t device = 0;
        std::int64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNanos = 0;
        bool operator==(const ImportedFile&) const = default;
    };
    // Writes a new database holding `payload` whole (at its revision) beside `path` and moves it
    // into place; the error otherwise. The caller holds the store's write lock.
    // `imported`: the exchange file the payload was read from.
    static Result<void, StoreError>
    create(const std::filesystem::path& path, const LeadStorePayload& payload,
           const std::optional<ImportedFile>& imported = std::nullopt);
    // A new database holding no records, under a temporary name beside `path` that nothing else
    // reads, and without a journal: records are put into it by a record write, and `place`
    // moves it to `path` once they committed. Dropped before then, it is removed.
    static Result<std::unique_ptr<LeadStoreDatabase>, StoreError>
    createUnplaced(const std::filesystem::path& path);
    // Closes the database made by createUnplaced and moves it to its path, never over a file
    // there; the error otherwise, and it is removed.
    Result<void, StoreError> place();
    // Inside a record write: the exchange file the records come from.
    Result<void, StoreError> noteImportedFile(const ImportedFile& file);
    // The exchange file the database was made from, when one was noted.
    std::optional<ImportedFile> importedFile();
    // The state a store over `path` would load into, every page checked.
    static MonitorStoreLoadState inspect(const std::filesystem::path& path);
    // A consistent copy of the database at `source` into a new file `destination` (SQLite's
    // online backup, so a writer at work meanwhile is no harm, and its log is part of the copy);
    // the error otherwise. The copy is told apart from the database it was made from, so
    // that a log of that database is never taken for the copy's once it is put back.
    static Result<void, StoreError> backup(const std::filesystem::path& source,
                                           const std::filesystem::path& destination);

    // The saved monitors' ids in the database at `path`, read without a store; absent when
    // there is no database of this store's there, or it cannot be read.
    static std::optional<std::vector<std::string>> monitorIds(const std::filesystem::path& path);

    ~LeadStoreDatabase();
    LeadStoreDatabase(const LeadStoreDatabase&) = delete;
    LeadStoreDatabase& operator=(const LeadStoreDatabase&) = delete;

    // Whether this connection is to the file `path` names now.
    bool isFileAt(const std::filesystem::path& path) const;
    // Changes whenever another connection commits (this object's writes do not count).
    std::int64_t dataVersion();
    // Every record at one revision; the error when a row cannot be read or decoded, or the
    // database stayed busy.
    Result<LeadStorePayload, StoreError> load();
    // Brings `payload` up to the database's revision from the keys moved since its own; what
    // each revision moved, oldest first, or absent when the database cannot tell (its revision
    // is older, or those revisions are no longer kept) or a row cannot be read; the caller then
    // loads afresh, since `payload` may be half-changed.
    std::optional<std::vector<LeadStoreChanges>> catchUp(LeadStorePayload& payload);
    // One caught post and the lead under its key, and the revision, all read at one revision
    // without reading any other record.
    struct PostRows {
        std::int64_t revision = 0;
        std::optional<CaughtPost> post;
        std::optional<HarvestedLead> lead;
    };
    Result<PostRows, StoreError> postRows(const std::string& key);
    // How many caught posts are filed under the account (as LeadStore::accountId names it).
    Result<std::int64_t, StoreError> accountPostCount(const std::string& account);
    // The feed's reads below, made at one revision between these two calls.
    Result<void, StoreError> beginRead();
    void endRead();
    // A read transaction begun when made and ended however the reading ends.
    class Reading {
    public:
        explicit Reading(LeadStoreDatabase& database)
            : database_(database), begun_(database.beginRead().ok()) {}
        ~Reading() {
            if (begun_) database_.endRead();
        }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
        bool begun() const { return begun_; }

    private:
        LeadStoreDatabase& database_;
        bool begun_;
    };
    struct FeedCriteria {
        std::optional<std::string> monitorId;
        MonitorFeedMatch match = MonitorFeedMatch::all;
        bool includeHidden = false;
        bool unseenOnly = false;
        MonitorFeedSort sort = MonitorFeedSort::newest;
        // Words the post's text or author must hold (FeedTextSearch); absent or blank: any.
        std::optional<std::string> text = std::nullopt;
    };
    // The caught posts passing the criteria in the feed's order, after `after` (one that passes
    // them) when given: at most `limit`, and whether more follow.
    struct FeedRows {
        std::vector<CaughtPost> posts;
        bool more = false;
    };
    Result<FeedRows, StoreError> feedRows(const FeedCriteria& criteria, const CaughtPost* after,
                                          std::int64_t limit);
    // How many caught posts pass the criteria (the sort plays no part), from the kept totals.
    Result<std::int64_t, StoreError> postCount(const FeedCriteria& criteria);
    Result<std::optional<CaughtPost>, StoreError> caughtPostRow(const std::string& key);
    Result<std::optional<HarvestedLead>, StoreError> leadRow(const std::string& key);
    // The saved monitors' keys in key order.
    Result<std::vector<std::string>, StoreError> monitorKeys();

    // ---- reads of single rows and of the lead inbox, at one revision between beginRead and
    // endRead; none reads more than the rows it gives back -------------------------------------

    std::int64_t revisionNow();
    // The monitors, runs and client mutation records whole, and the revision: every record but
    // the posts, leads and accounts, which grow with use.
    Result<LeadStorePayload, StoreError> settingsRecords();
    // Adds to `into` the records `keys` names that the database holds.
    Result<void, StoreError> readRows(LeadStorePayload& into, const LeadStoreChanges& keys);
    struct KeyedLead {
        std::string key;
        HarvestedLead lead;
        // Where the post-time orders place it (LeadInboxRules::orderTime); set by leadRows.
        Timestamp orderTime;
    };
    // The active (or archived) leads in the inbox's `sort` order, equal ones by id then key,
    // read a row at a time.
    class LeadRows {
    public:
        ~LeadRows();
        LeadRows(const LeadRows&) = delete;
        LeadRows& operator=(const LeadRows&) = delete;
        // The next lead, absent past the last one.
        Result<std::optional<KeyedLead>, StoreError> next();

    private:
        friend class LeadStoreDatabase;
        struct Cursor;
        explicit LeadRows(std::unique_ptr<Cursor> cursor);
        std::unique_ptr<Cursor> cursor_;
    };
    Result<std::unique_ptr<LeadRows>, StoreError> leadRows(LeadInboxSort sort, bool active);
    // The distinct monitor ids ("monitor") or tags ("tag") the leads name, in text order.
    Result<std::vector<std::string>, StoreError> leadFacet(std::string_view kind);
    // How many leads are active ("state", "active"), name a monitor ("monitor", id) and so on.
    Result<std::int64_t, StoreError> leadFacetCount(std::string_view kind, std::string_view value);
    // How many active leads have a post time at or after `micros`.
    Result<std::int64_t, StoreError> activeLeadsSince(std::int64_t micros);
    // The leads whose post has the contact history's key `postKey`, in key order.
    Result<std::vector<KeyedLead>, StoreError> leadsOfPost(const std::string& postKey);
    // What an account is built from: its caught posts and leads in key order, its overlay. The
    // records hold only what an account is built from (ids, handles, names, times, monitors;
    // an archived lead some archive time).
    struct AccountRows {
        std::vector<CaughtPost> posts;
        std::vector<HarvestedLead> leads;
        std::optional<AccountOverlay> overlay;
    };
    Result<AccountRows, StoreError> accountRows(const std::string& account);
    // The saved monitors by key.
    Result<std::map<std::string, Monitor>, StoreError> monitorRecords();
    // The overlays of the accounts that have leads, by account.
    Result<std::map<std::string, AccountOverlay>, StoreError> leadAccountOverlays();
    // For a front end that shows only part of the store: the revision held now, the monitors
    // and the runs in key order (neither grows with the posts), and what the revisions after
    // `revision` moved, merged (absent when those revisions are no longer kept, or `revision`
    // is newer than the database's).
    Result<std::int64_t, StoreError> revisionRow();
    Result<std::vector<Monitor>, StoreError> monitorRows();
    Result<std::vector<MonitorRun>, StoreError> runRows();
    Result<std::optional<LeadStoreChanges>, StoreError> changesSince(std::int64_t revision);
    // Whether every record decodes, each read and dropped in turn (so that the check holds no
    // more than one record); the error when a row cannot be read.
    Result<bool, StoreError> everyRowDecodes();
    // ---- accounts, one kept row each (LeadStoreAccountRows.cpp) -------------------------------
    // Every account (an id some caught post, lead or overlay is filed under) keeps a row of what
    // the account list filters and orders by, and the handles it had, refiled from its own rows
    // by every write that moves one of them; so that an account and the list are read without
    // the posts of any other account.

    // What the account list filters and orders by, as LeadStore builds the account.
    struct AccountSummary {
        std::string id;
        std::string handle;
        std::vector<std::string> priorHandles;
        std::optional<Timestamp> lastSurfacedAt;
        std::vector<std::string> tags;
        std::int64_t activeLeads = 0;
        std::int64_t archivedLeads = 0;
        // Over all its leads, archived ones too.
        std::optional<Timestamp> latestStarredAt;
    };
    // Every account's summary, in id order.
    Result<std::vector<AccountSummary>, StoreError> accountSummaries();
    // The account `key` (a normalised id or handle) names: itself when an account has that id,
    // else the first account in id order that has the handle now or had it, else `key`.
    Result<std::string, StoreError> accountNamed(const std::string& key);
    // The account's caught posts and leads whole, in key order.
    Result<std::vector<CaughtPost>, StoreError> accountPosts(const std::string& account);
    Result<std::vector<HarvestedLead>, StoreError> accountLeads(const std::string& account);

    // One transaction: the rows of `touched` as `payload` holds them (removed where it does not),
    // their keys as moved by `payload`'s revision, and that revision, which must be one above
    // the database's. The error otherwise, and nothing written.
    Result<void, StoreError> write(const LeadStorePayload& payload,
                                   const LeadStoreChanges& touched);

    // ---- records written one at a time into one transaction -----------------------------------

    // One write transaction (at the revision one above the database's) that records are put
    // into one at a time, each replacing the row under its key unless it equals it, so that the
    // caller holds no more than a batch of them; the accounts the moved rows name are refiled
    // once each by commit(). Nothing is written unless commit() succeeds: dropping it before
    // rolls everything back.
    class RecordWrite {
    public:
        // `kept`: the row held was newer than the record (a write that keeps newer rows).
        enum class Put { added, changed, unchanged, kept };
        // How the key's record stands against the row the database held before the write; and,
        // for a key put before in this write (the last record put under a key stands), how it
        // stood until this put.
        struct Counted {
            Put now = Put::added;
            std::optional<Put> before;
        };
        ~RecordWrite();
        RecordWrite(const RecordWrite&) = delete;
        RecordWrite& operator=(const RecordWrite&) = delete;
        Result<Counted, StoreError> put(const std::string& key, const Monitor& record);
        Result<Counted, StoreError> put(const std::string& key, const MonitorRun& record);
        Result<Counted, StoreError> put(const std::string& key, const CaughtPost& record);
        Result<Counted, StoreError> put(const std::string& key, const HarvestedLead& record);
        Result<Counted, StoreError> put(const std::string& key, const AccountOverlay& record);
        Result<Counted, StoreError> put(const std::string& key,
                                        const MonitorClientMutationRecord& record);
        // For a new database made from an exchange file: commits at `revision` (keeping no
        // moved keys, so that every copy loads afresh) and with the file's schema version.
        void restamp(std::int64_t revision, std::int64_t exchangeSchemaVersion);
        // Whether any key's record now differs from the row held before the write.
        bool moved() const;
        std::int64_t revision() const;
        Result<void, StoreError> commit();

        // What the write holds (its statements); only LeadStoreDatabase.cpp knows it.
        struct State;

    private:
        friend class LeadStoreDatabase;
        explicit RecordWrite(std::unique_ptr<State> state);
        template <class T> Result<Counted, StoreError> putRecord(const std::string& key, const T&);
        std::unique_ptr<State> state_;
    };
    // How a record write treats a row it finds under a record's key: replaces it, or (an
    // import's merge) replaces it only with a newer record, never drops the secondary indexes,
    // and notes each row it changed, so that undoMerges can put it back.
    enum class Merge { replace, newerWins };
    Result<std::unique_ptr<RecordWrite>, StoreError> beginRecordWrite(Merge merge = Merge::replace);
    // Puts back, in transactions of at most `chunk` keys, every row the committed newer-wins
    // writes of this connection changed whose row is still as they left it (a later change by
    // another writer stands); the number of keys put back.
    Result<std::int64_t, StoreError> undoMerges(std::size_t chunk);
    // Forgets those notes: the merges stand.
    void forgetMerges();

    // ---- the exchange form read a row at a time, between beginRead and endRead --------------

    // The schema version the exchange form gives.
    Result<std::int64_t, StoreError> exchangeSchemaVersion();
    // Each row of the records the exchange form keeps under `member` ("caughtPosts", ...) in key
    // order, its body as stored; a row is gone once `row` returns. The error when the member is
    // none of them or a row cannot be read.
    Result<void, StoreError>
    eachExchangeRow(std::string_view member,
                    const std::function<void(std::string_view key, std::string_view body)>& row);

    // ---- the feed read a row at a time ---------------------------------------------------------

    // The caught posts passing the criteria in the feed's order, as feedRows gives them, handed
    // to `visit` one at a time by one statement (it returns false to stop): no more than the
    // post visited is held.
    Result<void, StoreError> eachFeedPost(const FeedCriteria& criteria,
                                          const std::function<bool(CaughtPost&&)>& visit);

    // ---- the posts of one monitor ------------------------------------------------------------

    // The keys of the caught posts that name `monitor` among their monitors, in key order.
    Result<std::vector<std::string>, StoreError> monitorPostKeys(const std::string& monitor);

private:
    LeadStoreDatabase(sqlite3* db, dev_t device, ino_t inode, std::filesystem::path path,
                      std::chrono::milliseconds busyTimeout);
    // The connection writes go through, opened when the first is made.
    sqlite3* writer();
    // The read-only connection, which every read goes through.
    sqlite3* db_;
    sqlite3* writer_ = nullptr;
    dev_t device_;
    ino_t inode_;
    std::filesystem::path path_;
    std::chrono::milliseconds busyTimeout_;
    // Where an unplaced database goes once its records committed.
    std::filesystem::path placeAt_;
    // The read transaction beginRead began, while it lasts.
    struct OpenRead;
    std::unique_ptr<OpenRead> read_;
};

} // namespace quarry
