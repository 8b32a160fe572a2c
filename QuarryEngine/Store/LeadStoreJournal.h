#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorClientMutationRecord.h"
#include "QuarryCore/Post/CaughtPost.h"
#include "QuarryCore/Run/MonitorRun.h"
#include "QuarryEngine/Store/AccountOverlay.h"
#include "QuarryEngine/Store/LeadStoreChanges.h"
#include "QuarryEngine/Store/LeadStorePayload.h"

namespace quarry {

// Which file a write left at the store's path, as stat tells it. While a reader holds the file
// open its inode cannot be reused, so an equal stamp names the same bytes.
struct LeadStoreJournalStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    static LeadStoreJournalStamp of(const struct ::stat& st);
    bool operator==(const LeadStoreJournalStamp&) const = default;
};
QY_RECORD(LeadStoreJournalStamp, device, inode, size, modifiedNs, changedNs)

// How many records of each kind the store held after a write.
struct LeadStoreJournalCounts {
    std::int64_t monitors = 0;
    std::int64_t runs = 0;
    std::int64_t caughtPosts = 0;
    std::int64_t leads = 0;
    std::int64_t accountOverlays = 0;
    std::int64_t clientMutations = 0;

    static LeadStoreJournalCounts of(const LeadStorePayload& payload);
    bool operator==(const LeadStoreJournalCounts&) const = default;
};
QY_RECORD(LeadStoreJournalCounts, monitors, runs, caughtPosts, leads, accountOverlays,
          clientMutations)

// The keys a write removed, by kind.
struct LeadStoreJournalRemovals {
    std::vector<std::string> monitors;
    std::vector<std::string> runs;
    std::vector<std::string> caughtPosts;
    std::vector<std::string> leads;
    std::vector<std::string> accountOverlays;
    std::vector<std::string> clientMutations;

    bool operator==(const LeadStoreJournalRemovals&) const = default;
};
QY_RECORD(LeadStoreJournalRemovals, monitors, runs, caughtPosts, leads, accountOverlays,
          clientMutations)

// One write of the store: the records it saved or changed, whole, and the keys it removed, with
// the file it replaced and the file it left.
struct LeadStoreJournalEntry {
    std::int64_t revision = 0;
    // Absent when no file was there (or the writer did not know which).
    std::optional<LeadStoreJournalStamp> replaced;
    LeadStoreJournalStamp written;
    std::map<std::string, Monitor> monitors;
    std::map<std::string, MonitorRun> runs;
    std::map<std::string, CaughtPost> caughtPosts;
    std::map<std::string, HarvestedLead> leads;
    std::map<std::string, AccountOverlay> accountOverlays;
    std::map<std::string, MonitorClientMutationRecord> clientMutations;
    LeadStoreJournalRemovals removed;
    LeadStoreJournalCounts counts;

    // The entry for a write of `payload` that touched the keys in `touched`: those still there
    // changed, the others were removed.
    static LeadStoreJournalEntry make(const LeadStorePayload& payload,
                                      const LeadStoreChanges& touched,
                                      std::optional<LeadStoreJournalStamp> replaced,
                                      LeadStoreJournalStamp written);
    // The ids this entry moved, as a store reports them.
    LeadStoreChanges changes() const;
    std::size_t recordCount() const;

    bool operator==(const LeadStoreJournalEntry&) const = default;
};
QY_RECORD(LeadStoreJournalEntry, revision, replaced, written, monitors, runs, caughtPosts, leads,
          accountOverlays, clientMutations, removed, counts)

// Monitors/.monitor-store.journal: the last writes of the store, oldest first, so that another
// process holding an older copy can catch up by reading only what moved. Only a hint: the store
// file stays the truth, and a journal that does not chain onto a reader's copy is ignored.
struct LeadStoreJournal {
    static constexpr std::size_t maxEntries = 64;
    // What a writer keeps; a reader refuses files above twice this.
    static constexpr std::size_t maxBytes = 4 * 1024 * 1024;

    std::vector<LeadStoreJournalEntry> entries;

    static std::filesystem::path pathFor(const std::filesystem::path& storeFile);
    // The journal at `path`; absent for anything but a regular file of bounded size that
    // decodes.
    static std::optional<LeadStoreJournal> read(const std::filesystem::path& path);
    // The journal with `entry` after what it holds, when what it holds ends at the file `entry`
    // replaced; else `entry` alone. Oldest entries are dropped beyond the bounds; an entry too
    // large on its own leaves the journal empty.
    static LeadStoreJournal appended(std::optional<LeadStoreJournal> existing,
                                     LeadStoreJournalEntry entry);
    // Replaces the file atomically; false on any failure (readers then decode the store whole).
    bool write(const std::filesystem::path& path) const;

    // The entries that lead from revision `from`, held as the file `held`, to the file `current`,
    // when they chain without a gap; else absent.
    std::optional<std::vector<const LeadStoreJournalEntry*>>
    chain(std::int64_t from, const LeadStoreJournalStamp& held,
          const LeadStoreJournalStamp& current) const;

    bool operator==(const LeadStoreJournal&) const = default;
};
QY_RECORD(LeadStoreJournal, entries)

// Applies `entries` to `payload`, first checking that each leaves the record counts it names;
// on a mismatch the payload is left untouched and false comes back.
bool applyJournalEntries(LeadStorePayload& payload,
                         const std::vector<const LeadStoreJournalEntry*>& entries);

} // namespace quarry
