// Accounts read and written on their own rows, for a store that holds no copy of the records
// yet: an account from its posts', leads' and overlay's rows, the account list from the kept
// row of each account, so that neither reads any other account's posts.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"

namespace quarry {

namespace {

// The account under `account` (absent when it has no rows); the outer absent when a row
// cannot be read.
std::optional<std::optional<LeadAccount>> builtInPlace(LeadStoreDatabase& database,
                                                       const std::string& account) {
    auto rows = database.accountRows(account);
    if (!rows.ok()) return std::nullopt;
    // The account goes into the outer optional even when it is empty itself. That keeps "no such
    // account" apart from "could not read", which returned above.
    return LeadStore::accountFromRows(account, rows.value().posts, rows.value().leads,
                                      rows.value().overlay);
}

// The same order as accounts() gives, so a list does not change its sequence once the store is
// loaded. An entry without a surfacing time goes after those with one, and the id settles equal
// times.
bool lastSurfacedFirst(const LeadStore::AccountListEntry& a, const LeadStore::AccountListEntry& b) {
    const auto& ta = a.account.lastSurfacedAt;
    const auto& tb = b.account.lastSurfacedAt;
    if (ta != tb) {
        if (!ta) return false;
        if (!tb) return true;
        return *ta > *tb;
    }
    return a.account.id < b.account.id;
}

// Runs `read` over the database at `path` with the account `idOrHandle` names, both read at one
// revision; absent when the database cannot be read so.
template <class Read>
auto readNamedAccount(const std::filesystem::path& path, std::chrono::milliseconds busyTimeout,
                      const std::string& idOrHandle, Read read)
    -> decltype(read(std::declval<LeadStoreDatabase&>(), std::string())) {
    auto opened = LeadStoreDatabase::open(path, busyTimeout);
    if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
    LeadStoreDatabase& database = *opened.database;
    // Started before the name is looked up and kept until `read` has returned, so the id and the
    // rows under it belong together. Declared after `opened`, it also ends before the database
    // goes away.
    LeadStoreDatabase::Reading reading(database);
    if (!reading.begun()) return std::nullopt;
    // Normalised as on the loaded path, so "@Ann" asks for "ann" in both.
    auto account = database.accountNamed(LeadStore::normalizedAccountId(idOrHandle));
    if (!account.ok()) return std::nullopt;
    // The callback's return type is also this function's, and the early returns give it an empty
    // value, so it has to be an optional. An empty answer from the callback looks the same to the
    // caller as a database that would not open.
    return read(database, account.value());
}

} // namespace

// Lends the rows to builtAccount as pointers into the caller's vectors. They are needed for the
// length of the call alone, since the account is made of copies. All three empty gives no account.
std::optional<LeadAccount>
LeadStore::accountFromRows(const std::string& accountId, const std::vector<CaughtPost>& posts,
                           const std::vector<HarvestedLead>& leads,
                           const std::optional<AccountOverlay>& overlay) {
    std::vector<const CaughtPost*> postPointers;
    postPointers.reserve(posts.size());
    for (const auto& p : posts) postPointers.push_back(&p);
    std::vector<const HarvestedLead*> leadPointers;
    leadPointers.reserve(leads.size());
    for (const auto& l : leads) leadPointers.push_back(&l);
    return leadstore::builtAccount(accountId, std::move(postPointers), leadPointers,
                                   overlay ? &*overlay : nullptr);
}

// Used before the first load only. Empty outside means that the caller has to load the store;
// empty inside means that the account has no rows.
std::optional<std::optional<LeadAccount>>
LeadStore::accountInPlaceLocked(const std::string& idOrHandle) {
    if (firstLoadDone_) return std::nullopt;
    return readNamedAccount(filePath_, writeLockTimeout(), idOrHandle,
                            [](LeadStoreDatabase& database, const std::string& account) {
                                return builtInPlace(database, account);
                            });
}

std::optional<std::vector<CaughtPost>>
LeadStore::accountPostsInPlaceLocked(const std::string& idOrHandle) {
    // Once records have been loaded they are the source of answers, and the caller goes on to
    // refresh them.
    if (firstLoadDone_) return std::nullopt;
    return readNamedAccount(
        filePath_, writeLockTimeout(), idOrHandle,
        [](LeadStoreDatabase& database,
           const std::string& account) -> std::optional<std::vector<CaughtPost>> {
            auto posts = database.accountPosts(account);
            // A failed read is not passed off as an empty list: the caller falls back to loading
            // the store.
            if (!posts.ok()) return std::nullopt;
            // As the loaded store orders an account's posts: oldest caught first, then by id.
            std::vector<CaughtPost> out = std::move(posts).value();
            std::stable_sort(out.begin(), out.end(), [](const CaughtPost& a, const CaughtPost& b) {
                if (a.firstCaughtAt != b.firstCaughtAt) return a.firstCaughtAt < b.firstCaughtAt;
                return a.id < b.id;
            });
            return out;
        });
}

std::optional<std::vector<HarvestedLead>>
LeadStore::accountLeadsInPlaceLocked(const std::string& idOrHandle) {
    if (firstLoadDone_) return std::nullopt;
    return readNamedAccount(
        filePath_, writeLockTimeout(), idOrHandle,
        [](LeadStoreDatabase& database,
           const std::string& account) -> std::optional<std::vector<HarvestedLead>> {
            auto leads = database.accountLeads(account);
            if (!leads.ok()) return std::nullopt;
            std::vector<HarvestedLead> out = std::move(leads).value();
            // The comparison is the one leads() uses on the loaded records, so both paths list
            // leads alike.
            std::stable_sort(out.begin(), out.end(), leadstore::newestPostFirst);
            return out;
        });
}

// Works in two steps: a light entry for every account goes to `choose`, and only the ids it
// returns are built in full from their rows. Unlike the helpers named Locked it takes the lock
// itself, and `choose` runs while the lock is held, so slow work there keeps other callers
// waiting.
std::optional<std::vector<LeadAccount>>
LeadStore::chosenAccountsInPlace(const AccountChoice& choose) {
    std::lock_guard guard(lock_);
    if (firstLoadDone_) return std::nullopt;
    auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
    if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
    LeadStoreDatabase& database = *opened.database;
    // One reading covers both the summaries and the later builds, so a chosen account is built
    // from the same state it was chosen by.
    LeadStoreDatabase::Reading read(database);
    if (!read.begun()) return std::nullopt;
    auto summaries = database.accountSummaries();
    if (!summaries.ok()) return std::nullopt;
    std::vector<AccountListEntry> entries;
    entries.reserve(summaries.value().size());
    // Only these fields are filled in. To `choose`, the display name, notes, first surfacing and
    // post ids are at their defaults, so it cannot decide by them.
    for (auto& s : summaries.value()) {
        AccountListEntry& e = entries.emplace_back();
        e.account.id = std::move(s.id);
        e.account.handle = std::move(s.handle);
        e.account.priorHandles = std::move(s.priorHandles);
        e.account.lastSurfacedAt = s.lastSurfacedAt;
        e.account.tags = std::move(s.tags);
        e.activeLeads = s.activeLeads;
        e.archivedLeads = s.archivedLeads;
        e.latestStarredAt = s.latestStarredAt;
    }
    // Sorted before the choice, so a chooser that takes the first ten gets the ten surfaced last.
    std::sort(entries.begin(), entries.end(), lastSurfacedFirst);
    std::vector<LeadAccount> out;
    // The result keeps the order in which `choose` returned the ids and is not sorted again.
    for (const auto& id : choose(std::move(entries))) {
        auto built = builtInPlace(database, id);
        // One account that cannot be read gives up the whole answer, so the caller never takes a
        // shortened list for a full one.
        if (!built) return std::nullopt;
        // An id no account has any more is left out, as a list of the loaded store would.
        if (*built) out.push_back(std::move(**built));
    }
    return out;
}

// Reads the overlay, applies the change and writes back that one row. Empty outside tells the
// caller to do the work on the loaded store; a failed write comes back as a filled outer value, so
// it is reported and not tried again there. The caller must hold the write file lock, as
// changeAccountOverlay does.
std::optional<Result<std::optional<LeadAccount>>>
LeadStore::changeAccountOverlayInPlaceLocked(const std::string& idOrHandle,
                                             const std::function<void(AccountOverlay&)>& change) {
    using Outcome = Result<std::optional<LeadAccount>>;
    if (firstLoadDone_) return std::nullopt;
    auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
    if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
    LeadStoreDatabase& database = *opened.database;
    std::string key;
    std::optional<AccountOverlay> stored;
    std::int64_t revision = 0;
    {
        // The block ends the reading before anything is written. The caller's file lock covers the
        // gap between the two.
        LeadStoreDatabase::Reading read(database);
        if (!read.begun()) return std::nullopt;
        auto account = database.accountNamed(normalizedAccountId(idOrHandle));
        if (!account.ok()) return std::nullopt;
        key = std::move(account).value();
        auto rows = database.accountRows(key);
        auto now = database.revisionRow();
        if (!rows.ok() || !now.ok()) return std::nullopt;
        stored = std::move(rows.value().overlay);
        revision = now.value();
    }
    // A missing overlay counts as an empty one here and in the comparison below, so a change that
    // leaves it empty writes no row.
    AccountOverlay overlay = stored.value_or(AccountOverlay{});
    change(overlay);
    if (overlay != stored.value_or(AccountOverlay{})) {
        // The failure is also kept in lastWriteFailure_, so the store remembers it beyond this one
        // answer.
        auto fail = [&](ErrorEnvelope error) -> Outcome {
            lastWriteFailure_ = error;
            return error;
        };
        // Runs only when there is something to write, and before the write: a code returned by the
        // hook stops the change with the rows as they were.
        if (preRewriteHook_) {
            if (auto code = preRewriteHook_())
                return fail(
                    ErrorEnvelope::fromCatalog(*code, "Pre-write backup failed; write aborted."));
        }
        // The payload carries nothing but the changed overlay, and `moved` names its account as
        // the one to write. The revision goes up by one: read at 7, written as 8.
        LeadStorePayload rowsWritten;
        rowsWritten.revision = revision + 1;
        rowsWritten.accountOverlays.emplace(key, std::move(overlay));
        LeadStoreChanges moved;
        moved.accounts.insert(key);
        if (auto written = database.write(rowsWritten, moved); !written.ok())
            return fail(storageWriteFailed(written.error().message));
        // Reached only after a successful write, with the same revision that was written.
        keepRowWriteLocked(std::move(moved), *rowsWritten.revision);
    }
    // Built from the rows again, so the answer shows what was stored. If this read fails the write
    // has already happened, and the caller applies the same change again on the loaded store.
    auto built = builtInPlace(database, key);
    if (!built) return std::nullopt;
    return Outcome(std::move(*built));
}

} // namespace quarry
