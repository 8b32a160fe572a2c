/*
 * Keeps a run of store writes as entries, so that a payload read at an earlier revision can be
 * brought up to the store file's current state without reading the whole file again. On a write,
 * an entry is made from the changed payload, joined to the entries already held when it follows on
 * from them, and written out. A reader reads the journal, asks for the chain from its own revision
 * and file stamp to the current stamp, and applies it. Revisions and stamps link the entries; a
 * break in either gives no chain.
 */
#include "QuarryEngine/Store/LeadStoreJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/Files.h"

namespace quarry {

namespace fs = std::filesystem;

namespace {

// Whole seconds and the remainder in one number: 2 s and 5 ns give 2000000005.
std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One kind of record: where the payload, an entry, its removals, its counts and the reported
// changes keep it.
template <class Records> struct Kind {
    Records LeadStorePayload::*payload;
    Records LeadStoreJournalEntry::*changed;
    std::vector<std::string> LeadStoreJournalRemovals::*removed;
    std::int64_t LeadStoreJournalCounts::*count;
    std::set<std::string> LeadStoreChanges::*touched;
};
// Lets Kind{...} take Records from its arguments. The payload's and the entry's members must have
// the same type, or the deduction fails to compile.
template <class Records>
Kind(Records LeadStorePayload::*, Records LeadStoreJournalEntry::*,
     std::vector<std::string> LeadStoreJournalRemovals::*, std::int64_t LeadStoreJournalCounts::*,
     std::set<std::string> LeadStoreChanges::*) -> Kind<Records>;

// The one list of record kinds. Counting, making, reporting and applying all go through it, so a
// kind left out here would be neither journaled nor checked. `f` is called with a different Kind
// type for different maps, so it has to be generic.
template <class F> void forEachKind(F&& f) {
    using P = LeadStorePayload;
    using E = LeadStoreJournalEntry;
    using R = LeadStoreJournalRemovals;
    using C = LeadStoreJournalCounts;
    using T = LeadStoreChanges;
    f(Kind{&P::monitors, &E::monitors, &R::monitors, &C::monitors, &T::monitors});
    f(Kind{&P::runs, &E::runs, &R::runs, &C::runs, &T::runs});
    f(Kind{&P::caughtPosts, &E::caughtPosts, &R::caughtPosts, &C::caughtPosts, &T::caughtPosts});
    f(Kind{&P::leads, &E::leads, &R::leads, &C::leads, &T::leads});
    // Overlays are reported as changed accounts, so the last member's name differs from the
    // others.
    f(Kind{&P::accountOverlays, &E::accountOverlays, &R::accountOverlays, &C::accountOverlays,
           &T::accounts});
    f(Kind{&P::clientMutations, &E::clientMutations, &R::clientMutations, &C::clientMutations,
           &T::clientMutations});
}

// Whether every entry leaves the counts it names when applied in order, tracking the keys the
// earlier entries added or removed without changing the payload.
bool countsHold(const LeadStorePayload& payload,
                const std::vector<const LeadStoreJournalEntry*>& entries) {
    bool holds = true;
    forEachKind([&](auto kind) {
        const auto& records = payload.*kind.payload;
        // What earlier entries did to a key overrides the payload's answer: a key one entry
        // removes and a later one adds back counts as absent in between.
        std::map<std::string, bool> present;
        auto isPresent = [&](const std::string& key) {
            auto it = present.find(key);
            return it != present.end() ? it->second : records.contains(key);
        };
        // With 3 leads held, an entry that removes one of them and adds two new ones must name 4.
        // Removing an absent key or overwriting a present one leaves the size as it is.
        auto size = static_cast<std::int64_t>(records.size());
        for (const LeadStoreJournalEntry* entry : entries) {
            const auto& removed = entry->removed.*kind.removed;
            for (const auto& key : removed) {
                // A key both changed and removed by one write is not a journal this store made.
                if ((entry->*kind.changed).contains(key)) holds = false;
                if (isPresent(key)) --size;
                present[key] = false;
            }
            for (const auto& [key, record] : entry->*kind.changed) {
                if (!isPresent(key)) ++size;
                present[key] = true;
            }
            if (size != entry->counts.*kind.count) holds = false;
        }
    });
    return holds;
}

} // namespace

// Device and inode tell apart two files that agree in size and times; the size and times tell
// apart states of one file.
LeadStoreJournalStamp LeadStoreJournalStamp::of(const struct ::stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim),
            nanoseconds(st.st_ctim)};
}

LeadStoreJournalCounts LeadStoreJournalCounts::of(const LeadStorePayload& payload) {
    LeadStoreJournalCounts out;
    forEachKind([&](auto kind) {
        out.*kind.count = static_cast<std::int64_t>((payload.*kind.payload).size());
    });
    return out;
}

// Takes the payload as it stands after the write, with its new revision already set. A touched key
// still in the payload is stored with its whole record, and one no longer there is a removal: for
// touched leads a and b with only a present, a is changed and b removed. So no key lands in both,
// which countsHold relies on.
LeadStoreJournalEntry LeadStoreJournalEntry::make(const LeadStorePayload& payload,
                                                  const LeadStoreChanges& touched,
                                                  std::optional<LeadStoreJournalStamp> replaced,
                                                  LeadStoreJournalStamp written) {
    LeadStoreJournalEntry entry;
    entry.revision = payload.revision.value_or(0);
    entry.replaced = replaced;
    entry.written = written;
    forEachKind([&](auto kind) {
        const auto& records = payload.*kind.payload;
        for (const auto& key : touched.*kind.touched) {
            if (auto it = records.find(key); it != records.end())
                (entry.*kind.changed).emplace(key, it->second);
            else
                (entry.removed.*kind.removed).push_back(key);
        }
    });
    entry.counts = LeadStoreJournalCounts::of(payload);
    return entry;
}

// Changed and removed keys go into the same set; a receiver has to look a key up to learn which it
// was.
LeadStoreChanges LeadStoreJournalEntry::changes() const {
    LeadStoreChanges out{revision - 1, revision};
    forEachKind([&](auto kind) {
        auto& ids = out.*kind.touched;
        for (const auto& [key, record] : this->*kind.changed) ids.insert(key);
        for (const auto& key : removed.*kind.removed) ids.insert(key);
    });
    return out;
}

std::size_t LeadStoreJournalEntry::recordCount() const {
    std::size_t n = 0;
    forEachKind(
        [&](auto kind) { n += (this->*kind.changed).size() + (removed.*kind.removed).size(); });
    return n;
}

// The name is fixed, whatever the store file is called.
fs::path LeadStoreJournal::pathFor(const fs::path& storeFile) {
    return storeFile.parent_path() / ".monitor-store.journal";
}

std::optional<LeadStoreJournal> LeadStoreJournal::read(const fs::path& path) {
    // O_NONBLOCK keeps a FIFO from hanging the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct ::stat st {};
    std::string bytes;
    // Checked on the open descriptor, so the file examined is the file read. The bound is twice
    // maxBytes because appended() sums entries encoded singly, and the whole can come out somewhat
    // larger.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
              static_cast<std::size_t>(st.st_size) <= 2 * maxBytes;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            ssize_t n =
                ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            // End of file before the expected size means the file shrank meanwhile; a partial
            // journal is not decoded.
            if (n <= 0)
                ok = false;
            else
                done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return CoreJSON::tryDecode<LeadStoreJournal>(bytes);
}

// Existing entries are kept only if the new one replaced exactly the file the last one wrote, one
// revision on. After an entry of revision 7, revision 8 with a matching stamp joins it; revision 9
// or another stamp starts a journal of the new entry alone.
LeadStoreJournal LeadStoreJournal::appended(std::optional<LeadStoreJournal> existing,
                                            LeadStoreJournalEntry entry) {
    LeadStoreJournal out;
    if (existing && !existing->entries.empty() && entry.replaced &&
        existing->entries.back().written == *entry.replaced &&
        existing->entries.back().revision + 1 == entry.revision)
        out.entries = std::move(existing->entries);
    out.entries.push_back(std::move(entry));
    // Dropping from the front keeps the rest an unbroken run up to the newest write.
    if (out.entries.size() > maxEntries)
        out.entries.erase(out.entries.begin(),
                          out.entries.end() - static_cast<std::ptrdiff_t>(maxEntries));
    // Sizes as encoded one by one: close enough to the whole for a bound.
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
    for (const auto& e : out.entries) {
        sizes.push_back(CoreJSON::string(e).size());
        total += sizes.back();
    }
    // Sizes 50, 30 and 40 against a bound of 80 drop the first, leaving 70. An entry over the
    // bound by itself is dropped too, which leaves the journal empty.
    std::size_t drop = 0;
    while (drop < sizes.size() && total > maxBytes) total -= sizes[drop++];
    out.entries.erase(out.entries.begin(), out.entries.begin() + static_cast<std::ptrdiff_t>(drop));
    return out;
}

bool LeadStoreJournal::write(const fs::path& path) const {
    std::string bytes;
    try {
        bytes = CoreJSON::encode(*this);
    } catch (...) {
        // Nothing has been written at this point.
        return false;
    }
    return Files::writeAtomically(path, bytes).ok();
}

// The entries leading from the held file to the current one, oldest first. Holding revision 5 with
// entries 4 to 8, it skips 4 and 5 and takes 6, 7 and 8; 6 must have replaced the held file and 8
// must have written the current one. The pointers refer into this journal's entries, so it must
// outlive them unchanged.
std::optional<std::vector<const LeadStoreJournalEntry*>>
LeadStoreJournal::chain(std::int64_t from, const LeadStoreJournalStamp& held,
                        const LeadStoreJournalStamp& current) const {
    std::vector<const LeadStoreJournalEntry*> out;
    const LeadStoreJournalStamp* before = &held;
    std::int64_t next = from + 1;
    for (const auto& entry : entries) {
        // Entries are skipped only until the first match; after that a gap in revisions ends the
        // search with no chain.
        if (out.empty() && entry.revision != next) continue;
        if (entry.revision != next || !entry.replaced || *entry.replaced != *before)
            return std::nullopt;
        out.push_back(&entry);
        before = &entry.written;
        ++next;
    }
    // A holder already at the newest revision also gets nothing here, not an empty chain.
    if (out.empty() || *before != current) return std::nullopt;
    return out;
}

// All entries are checked before the first is applied, so a false result leaves the payload as it
// was. Only counts and overlapping keys are checked; that the entries follow the payload's
// revision is for chain() to establish.
bool applyJournalEntries(LeadStorePayload& payload,
                         const std::vector<const LeadStoreJournalEntry*>& entries) {
    if (!countsHold(payload, entries)) return false;
    for (const LeadStoreJournalEntry* entry : entries) {
        forEachKind([&](auto kind) {
            auto& records = payload.*kind.payload;
            for (const auto& key : entry->removed.*kind.removed) records.erase(key);
            for (const auto& [key, record] : entry->*kind.changed)
                records.insert_or_assign(key, record);
        });
        payload.revision = entry->revision;
    }
    return true;
}

} // namespace quarry
