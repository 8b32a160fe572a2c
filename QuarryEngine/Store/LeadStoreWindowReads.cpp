// Reads of only the rows asked for, straight from the database: no copy of the store is made or
// kept, and this object's own state is not touched (so no lock of it is taken). And the seen
// marks of a window's rows, written on those rows alone; and the store's calls that are served
// from these where the database allows, else from the copy.

#include <algorithm>
#include <map>

#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"
#include "QuarryEngine/Store/LeadStoreRowReads.h"

namespace quarry {

namespace {

// Runs `read` over the database at `path`, inside one read transaction unless the read makes
// its own; absent when it cannot be opened or a read fails.
template <class Read>
auto readDatabase(const std::filesystem::path& path, std::chrono::milliseconds busyTimeout,
                  Read read, bool transaction = true)
    -> decltype(read(std::declval<LeadStoreDatabase&>())) {
    // The opened result owns the database, so the connection lasts only for this call and whatever
    // `read` returns must be a value that does not point into it. Every status but ok becomes the
    // same absent answer, which the `stored...` calls below take as the cue to use the copy.
    auto opened = LeadStoreDatabase::open(path, busyTimeout);
    if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
    LeadStoreDatabase& database = *opened.database;
    if (!transaction) return read(database);
    // Declared after the opened result, so the transaction ends before the database it belongs to
    // is destroyed. A `read` that makes several queries, such as posts and then the post count of
    // each author, sees them all at one revision because of it.
    LeadStoreDatabase::Reading reading(database);
    if (!reading.begun()) return std::nullopt;
    return read(database);
}

// The item as the whole-copy reads give it: the author's post count, no contact overlay.
std::optional<MonitorFeedItem> itemOf(LeadStoreDatabase& database, CaughtPost post) {
    // One more query for each item, so the caller decides what revision it belongs to: the reads
    // below run it inside their transaction, while `markSeen` runs it under the write file lock
    // after its own write.
    auto count = database.accountPostCount(LeadStore::accountId(post.post));
    if (!count.ok()) return std::nullopt;
    return MonitorFeedItem{
        .caughtPost = std::move(post),
        .memory = RelationshipMemory{.lastContactedAt = std::nullopt, .seenCount = count.value()}};
}

} // namespace

// Builds one window of the feed in the order the database gives the rows, each post completed by
// `itemOf`. An absent result is handed straight to the caller; unlike the `stored...` calls,
// nothing here turns to the copy.
std::optional<MonitorFeedWindow> LeadStore::feedWindow(const MonitorFeedRequest& request,
                                                       const std::optional<CaughtPost>& after,
                                                       std::int64_t limit,
                                                       const std::optional<std::string>& text) {
    return readDatabase(filePath_, writeLockTimeout(),
                        [&](LeadStoreDatabase& database) -> std::optional<MonitorFeedWindow> {
                            const LeadStoreDatabase::FeedCriteria criteria{
                                request.monitorId,  request.match, request.includeHidden,
                                request.unseenOnly, request.sort,  text};
                            // A negative limit is raised to zero, so -5 asks for no rows at all.
                            // An absent `after` goes in as a null pointer.
                            auto rows = database.feedRows(criteria, after ? &*after : nullptr,
                                                          std::max<std::int64_t>(limit, 0));
                            if (!rows.ok()) return std::nullopt;
                            MonitorFeedWindow window{.items = {}, .more = rows.value().more};
                            window.items.reserve(rows.value().posts.size());
                            for (CaughtPost& post : rows.value().posts) {
                                auto item = itemOf(database, std::move(post));
                                // One failed count gives up the whole window, so that a caller
                                // never takes a window with a gap in it for a complete one.
                                if (!item) return std::nullopt;
                                window.items.push_back(std::move(*item));
                            }
                            return window;
                        });
}

// Answers in the order of `ids`, one item for each id that has a row. An id without a row is left
// out and a repeated id is answered again: for a, x, a with x not stored, the result is two items,
// both for a. Callers therefore cannot match items to ids by position.
std::optional<std::vector<MonitorFeedItem>>
LeadStoreRowReads::feedItems(LeadStore& store, const std::vector<std::string>& ids) {
    return readDatabase(
        store.filePath_, store.writeLockTimeout(),
        [&](LeadStoreDatabase& database) -> std::optional<std::vector<MonitorFeedItem>> {
            std::vector<MonitorFeedItem> items;
            items.reserve(ids.size());
            for (const auto& id : ids) {
                auto post = database.caughtPostRow(LeadStore::normalizedPostId(id));
                // A failed read and a missing row are kept apart: the first makes the whole answer
                // absent, the second only skips this id.
                if (!post.ok()) return std::nullopt;
                if (!post.value()) continue;
                auto item = itemOf(database, std::move(*post.value()));
                if (!item) return std::nullopt;
                items.push_back(std::move(*item));
            }
            return items;
        });
}

std::optional<std::int64_t>
LeadStoreRowReads::caughtPostCount(LeadStore& store, const std::optional<std::string>& monitorId,
                                   MonitorFeedMatch match, bool includeHidden, bool unseenOnly,
                                   const std::optional<std::string>& text) {
    return readDatabase(store.filePath_, store.writeLockTimeout(),
                        [&](LeadStoreDatabase& database) -> std::optional<std::int64_t> {
                            // The criteria are filled by position, and the empty braces stand in
                            // the place of the sort, which has no bearing on a count. A field
                            // added to or moved within the criteria must be followed here.
                            auto count = database.postCount(
                                {monitorId, match, includeHidden, unseenOnly, {}, text});
                            if (!count.ok()) return std::nullopt;
                            return count.value();
                        });
}

std::optional<std::int64_t> LeadStoreRowReads::revision(LeadStore& store) {
    return readDatabase(store.filePath_, store.writeLockTimeout(),
                        [](LeadStoreDatabase& database) -> std::optional<std::int64_t> {
                            auto revision = database.revisionRow();
                            if (!revision.ok()) return std::nullopt;
                            return revision.value();
                        });
}

std::optional<std::vector<Monitor>> LeadStoreRowReads::monitors(LeadStore& store) {
    auto monitors =
        readDatabase(store.filePath_, store.writeLockTimeout(),
                     [](LeadStoreDatabase& database) -> std::optional<std::vector<Monitor>> {
                         auto rows = database.monitorRows();
                         if (!rows.ok()) return std::nullopt;
                         return std::move(rows).value();
                     });
    // The order `monitors` gives.
    if (monitors)
        std::stable_sort(monitors->begin(), monitors->end(),
                         [](const Monitor& a, const Monitor& b) {
                             // Oldest first, with equal creation times ordered by id, so that the
                             // order does not depend on how the rows came out of the database.
                             if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
                             return leadstore::normalizedTextLess(a.id, b.id);
                         });
    return monitors;
}

std::optional<std::vector<MonitorRun>>
LeadStoreRowReads::runs(LeadStore& store, const std::optional<std::string>& monitorId) {
    auto runs =
        readDatabase(store.filePath_, store.writeLockTimeout(),
                     [](LeadStoreDatabase& database) -> std::optional<std::vector<MonitorRun>> {
                         auto rows = database.runRows();
                         if (!rows.ok()) return std::nullopt;
                         return std::move(rows).value();
                     });
    if (!runs) return runs;
    // Every run row has been read by now and the filter works on the result, comparing the monitor
    // id exactly as given, without normalizing it.
    if (monitorId)
        std::erase_if(*runs, [&](const MonitorRun& run) { return run.monitorId != *monitorId; });
    // The order `runs` gives.
    std::stable_sort(runs->begin(), runs->end(), [](const MonitorRun& a, const MonitorRun& b) {
        // Newest first, the reverse of the monitors' order, while ties still go by ascending id:
        // runs b started at 10, c at 20 and a at 20 come out as a, c, b.
        if (a.startedAt != b.startedAt) return a.startedAt > b.startedAt;
        return leadstore::normalizedTextLess(a.id, b.id);
    });
    return runs;
}

// Gives three answers: true or false when the database settles the question, absent when it
// cannot. `LeadStore::readable` loads the copy only for the absent one, so a false from here is
// final.
std::optional<bool> LeadStoreRowReads::readable(LeadStore& store) {
    auto opened = LeadStoreDatabase::open(store.filePath_, store.writeLockTimeout());
    switch (opened.status) {
    // Neither status says anything about the records themselves, so the question stays open
    // instead of being answered with false.
    case LeadStoreDatabase::Status::missing:
    case LeadStoreDatabase::Status::busy:
        return std::nullopt;
    case LeadStoreDatabase::Status::unreadable:
    case LeadStoreDatabase::Status::unsupported:
        return false;
    case LeadStoreDatabase::Status::ok:
        break;
    }
    auto decodes = opened.database->everyRowDecodes();
    // Being busy part way through is again no verdict, while any other error counts as not
    // readable. The false is wrapped explicitly because a present false and an absent value mean
    // different things to the caller.
    if (!decodes.ok()) return decodes.error().busy ? std::nullopt : std::optional<bool>(false);
    return decodes.value();
}

std::optional<std::optional<LeadStoreChanges>>
LeadStoreRowReads::changesSince(LeadStore& store, std::int64_t revision) {
    return readDatabase(
        store.filePath_, store.writeLockTimeout(),
        [&](LeadStoreDatabase& database) -> std::optional<std::optional<LeadStoreChanges>> {
            auto changes = database.changesSince(revision);
            if (!changes.ok()) return std::nullopt;
            // The inner optional is passed on as it is: when the database was read but cannot tell
            // what moved, the outer one is present and holds an empty inner one.
            return std::move(changes).value();
        },
        false);
}

std::optional<Result<std::vector<MonitorFeedItem>>>
LeadStoreRowReads::markSeen(LeadStore& store, const std::vector<std::string>& postIds) {
    using Marked = Result<std::vector<MonitorFeedItem>>;
    using Outcome = std::optional<Marked>;
    // A lock that cannot be had comes back as a present error, not as absent, so the caller sees a
    // failed write and not an invitation to try the copy.
    return store.withWriteFileLock(
        [](const ErrorEnvelope& failure) -> Outcome { return Marked(failure); },
        [&]() -> Outcome {
            // A store holding a copy writes through it, so that the copy stays the file's.
            if (store.firstLoadDone_) return std::nullopt;
            auto opened = LeadStoreDatabase::open(store.filePath_, store.writeLockTimeout());
            if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
            LeadStoreDatabase& database = *opened.database;
            // No other writer is at work while the file lock is held: the rows stay as read.
            auto revision = database.revisionRow();
            if (!revision.ok()) return std::nullopt;
            std::vector<std::string> keys;
            keys.reserve(postIds.size());
            for (const auto& id : postIds) keys.push_back(LeadStore::normalizedPostId(id));
            std::map<std::string, CaughtPost> posts;
            LeadStorePayload written;
            LeadStoreChanges moved;
            for (const auto& key : keys) {
                // A repeated id is read and marked once. `keys` still holds the repetition, so the
                // answer at the end gives the item again.
                if (posts.contains(key)) continue;
                auto post = database.caughtPostRow(key);
                if (!post.ok()) return std::nullopt;
                if (!post.value()) continue;
                // A reference into the map, so setting `seen` below also changes the post that is
                // returned later. Adding further posts to a `std::map` does not invalidate it.
                CaughtPost& kept = posts.emplace(key, std::move(*post.value())).first->second;
                // A post already seen stays in `posts` and is returned, but is not among the rows
                // to write.
                if (kept.seen) continue;
                kept.seen = true;
                written.caughtPosts.emplace(key, kept);
                moved.caughtPosts.insert(key);
            }
            // When every post found was already seen, the hook does not run, nothing is written
            // and the revision stays where it is.
            if (!moved.caughtPosts.empty()) {
                // Keeps the error in the store as its last write failure and returns it as a
                // present result, as `writeRowsInPlaceLocked` does for the settings writes.
                auto fail = [&](ErrorEnvelope error) -> Outcome {
                    store.lastWriteFailure_ = error;
                    return Marked(std::move(error));
                };
                if (store.preRewriteHook_)
                    if (auto code = store.preRewriteHook_())
                        return fail(ErrorEnvelope::fromCatalog(
                            *code, "Pre-write backup failed; write aborted."));
                // One step past the revision read before the posts: 41 becomes 42. The file lock
                // held since then is what keeps another writer from taking the same number.
                written.revision = revision.value() + 1;
                if (auto done = database.write(written, moved); !done.ok())
                    return fail(LeadStore::storageWriteFailed(done.error().message));
                // Comes after the write for two reasons: only a change that was stored may be
                // remembered, and `moved` is given away here although the write still needed it.
                store.keepRowWriteLocked(std::move(moved), *written.revision);
            }
            std::vector<MonitorFeedItem> items;
            for (const auto& key : keys) {
                auto found = posts.find(key);
                if (found == posts.end()) continue;
                // The post is copied, not moved out of the map, because a repeated key looks it up
                // again.
                auto item = itemOf(database, found->second);
                if (!item) return std::nullopt;
                items.push_back(std::move(*item));
            }
            return Marked(std::move(items));
        });
}

// ---- the calls served from the rows where the database allows, else from the copy --------

bool LeadStore::holdsCopy() {
    // Takes the object's own lock for the flag alone; the answer may be out of date once the lock
    // is released.
    std::lock_guard guard(lock_);
    return firstLoadDone_;
}

// Asks the rows first and calls `revision` on the copy only when they give no answer. The calls
// below follow the same pattern.
std::int64_t LeadStore::storedRevision() {
    if (auto revision = LeadStoreRowReads::revision(*this)) return *revision;
    return revision();
}

// Only an absent outer value leads to the copy. If the database was read but could not tell what
// moved, that empty answer is returned as final.
std::optional<LeadStoreChanges> LeadStore::storedChangesSince(std::int64_t revision) {
    if (auto changes = LeadStoreRowReads::changesSince(*this, revision)) return std::move(*changes);
    return changesSince(revision);
}

std::vector<Monitor> LeadStore::storedMonitors() {
    if (auto monitors = LeadStoreRowReads::monitors(*this)) return std::move(*monitors);
    return monitors();
}

// Both paths take the same monitor filter and give the same order, so a caller cannot tell which
// one served it.
std::vector<MonitorRun> LeadStore::storedRuns(const std::optional<std::string>& monitorId) {
    if (auto runs = LeadStoreRowReads::runs(*this, monitorId)) return std::move(*runs);
    return runs(monitorId);
}

bool LeadStore::readable() {
    // Checked a record at a time where the database allows, so that the check keeps nothing.
    if (auto readable = LeadStoreRowReads::readable(*this)) return *readable;
    // The revision's read brings the store up to date with the file first.
    (void)revision();
    // The load state is judged only after the call above, since before it the state may describe
    // an earlier load or none.
    return !leadstore::isFailedState(loadState());
}

} // namespace quarry
