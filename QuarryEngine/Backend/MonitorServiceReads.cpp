/*
 * Answers questions about monitors, their feed, their runs and the store itself, mostly by passing
 * them to the shared lead store. Feed items get one thing the lead store does not supply here: the
 * time their author was last contacted, looked up in the contact store. Counts for each monitor
 * are joined in memory by monitor id, and a missing id becomes a zero, an empty result or a
 * not-found error, depending on the method.
 */
#include <algorithm>
#include <map>
#include <utility>

#include "QuarryCore/Error/NotFound.h"
#include "QuarryCore/Monitor/FeedTextSearch.h"
#include "QuarryCore/Monitor/MonitorTemplateCatalog.h"
#include "QuarryCore/Run/MonitorRunSummary.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

// A monitor without runs gets no entry, since only ids met in a run are inserted, each starting
// from zero. Read the map through countOf, which gives 0 for such an id.
std::map<std::string, std::int64_t> runCounts(const std::vector<MonitorRun>& runs) {
    std::map<std::string, std::int64_t> counts;
    for (const auto& run : runs) ++counts[run.monitorId];
    return counts;
}

std::int64_t countOf(const std::map<std::string, std::int64_t>& counts, const std::string& id) {
    auto it = counts.find(id);
    return it == counts.end() ? 0 : it->second;
}

} // namespace

MonitorFeedResult MonitorService::monitorFeed(const MonitorFeedRequest& request) const {
    LeadStore& store = *parts_->leadStore;
    MonitorFeedResult page = store.feed(request);
    // Contacts are looked up only for full posts, so a request for a lighter page costs no contact
    // reads.
    if (request.includeFullPosts && page.posts) {
        for (auto& item : *page.posts) {
            // Contacts are kept by account, not by post, so two posts of one author show the same
            // time.
            const std::string accountId = LeadStore::accountId(item.caughtPost.post);
            item.memory.lastContactedAt = parts_->contactStore->history(accountId).lastContactedAt;
        }
    }
    const MonitorUnseenCountsResult unseen = store.unseenCounts(MonitorFeedMatch::strong);
    page.unseenAll = unseen.all;
    page.unseenByMonitor = unseen.byMonitor;
    return page;
}

std::vector<std::string> MonitorService::monitorFeedIds(const MonitorFeedRequest& request) const {
    return parts_->leadStore->feedIds(request);
}

std::vector<MonitorFeedItem>
MonitorService::monitorFeedItems(const std::vector<std::string>& ids) const {
    // Read where they lie, so that a window showing a few rows never holds the whole store.
    auto items = parts_->leadStore->feedItems(ids);
    withContacts(items);
    return items;
}

MonitorFeedWindow MonitorService::monitorFeedWindow(const MonitorFeedRequest& request,
                                                    const std::optional<CaughtPost>& after,
                                                    std::int64_t limit,
                                                    const std::optional<std::string>& text) const {
    LeadStore& store = *parts_->leadStore;
    auto window = store.feedWindow(request, after, limit, text);
    // No window means the store could not read one straight from a database, so the steps below
    // build the same answer from the full id list: filter by words, skip past `after`, then cut to
    // `limit`.
    if (!window) {
        // A store with no database yet is small: its whole list is cut here.
        auto ids = store.feedIds(request);
        // Text that yields no needle filters nothing, and the whole feed stays. With one, the ids
        // are rebuilt from the items that match, which means reading every item of the feed.
        if (const auto needle = text ? FeedTextSearch::needle(*text) : std::nullopt) {
            ids.clear();
            for (const auto& item : store.feedItems(store.feedIds(request)))
                if (FeedTextSearch::matches(item.caughtPost, *needle)) ids.push_back(item.id());
        }
        auto from = ids.begin();
        if (after) {
            // The row after the last one shown comes first. If `after` is no longer in the list,
            // because it was hidden or filtered out for example, `from` stays at the end and the
            // window is empty with nothing more to come.
            from = std::find(ids.begin(), ids.end(), after->id);
            if (from != ids.end()) ++from;
        }
        const auto rest = static_cast<std::int64_t>(ids.end() - from);
        // With ids a, b, c, d, `after` at b and a limit of 1, rest is 2, shown is 1 and `more` is
        // true. A negative limit shows nothing, and a limit beyond the rest is cut to it, which
        // keeps the iterator sum below within the list.
        const auto shown = std::clamp<std::int64_t>(limit, 0, rest);
        window = MonitorFeedWindow{
            .items = store.feedItems({from, from + static_cast<std::ptrdiff_t>(shown)}),
            .more = shown < rest};
    }
    withContacts(window->items);
    return std::move(*window);
}

std::int64_t MonitorService::monitorFeedSearchCount(const MonitorFeedRequest& request,
                                                    const std::string& text) const {
    // Takes the same monitor, match, hidden and unseen filters as the feed request, so the count
    // belongs to the list the user is searching.
    return parts_->leadStore->caughtPostCount(request.monitorId, request.match,
                                              request.includeHidden, request.unseenOnly, text);
}

// Overwrites the contact time of each item in place, with one contact store lookup per item; call
// it on the rows to be shown, not on a whole feed.
void MonitorService::withContacts(std::vector<MonitorFeedItem>& items) const {
    for (auto& item : items)
        item.memory.lastContactedAt =
            parts_->contactStore->history(LeadStore::accountId(item.caughtPost.post))
                .lastContactedAt;
}

MonitorTemplateListResult MonitorService::monitorTemplateList() const {
    return MonitorTemplateListResult{MonitorTemplateCatalog::templates()};
}

Result<MonitorTemplate> MonitorService::monitorTemplate(const std::string& id) const {
    if (auto found = MonitorTemplateCatalog::templateWithId(id)) return std::move(*found);
    return NotFound::monitorTemplate(id);
}

MonitorListResult MonitorService::monitorList() const {
    return MonitorListResult{parts_->leadStore->storedMonitors()};
}

MonitorGetResult MonitorService::monitorGet(const std::string& id) const {
    auto overview = parts_->leadStore->monitorOverview(id);
    // An unknown id is an ordinary answer here, with false and zero counts, while monitorRecord
    // returns an error for it.
    if (!overview.monitor) return MonitorGetResult{std::nullopt, false, 0, 0, 0, std::nullopt};
    std::optional<MonitorRunSummary> last;
    // The front run is taken as the latest, so this relies on the store giving the runs newest
    // first.
    if (!overview.runs.empty()) last = MonitorRunSummary::make(overview.runs.front());
    return MonitorGetResult{std::move(overview.monitor),
                            true,
                            static_cast<std::int64_t>(overview.runs.size()),
                            overview.caughtCount,
                            overview.unseenCount,
                            std::move(last)};
}

MonitorGetSummaryListResult MonitorService::monitorGetSummaryList() const {
    LeadStore& store = *parts_->leadStore;
    const std::vector<Monitor> monitors = store.monitors();
    const MonitorUnseenCountsResult unseen = store.unseenCounts(MonitorFeedMatch::strong);
    // The runs are counted in one pass, before the loop, instead of being searched again for each
    // monitor. Rows follow the monitors, so runs whose monitor is gone add no row.
    const auto runs = runCounts(store.runs());
    MonitorGetSummaryListResult result;
    for (const auto& m : monitors) {
        result.monitors.push_back(
            AgentMonitorSummaryRow{m.id, m.name, m.live, std::string(rawValue(m.schedule.kind)),
                                   countOf(unseen.byMonitor, m.id), countOf(runs, m.id)});
    }
    return result;
}

MonitorUnseenCountsResult MonitorService::monitorUnseenCounts() const {
    return parts_->leadStore->unseenCounts(MonitorFeedMatch::strong);
}

MonitorStoreLoadState MonitorService::monitorStoreLoadState() const {
    return parts_->leadStore->loadState();
}

std::optional<ErrorEnvelope> MonitorService::leadStoreReadFailure() const {
    return parts_->leadStore->readFailure();
}

std::int64_t MonitorService::storeRevision() const {
    return parts_->leadStore->storedRevision();
}

std::optional<LeadStoreChanges> MonitorService::storeChangesSince(std::int64_t revision) const {
    return parts_->leadStore->storedChangesSince(revision);
}

MonitorRunListResult
MonitorService::monitorRunListAsStored(const std::optional<std::string>& monitorId) const {
    return MonitorRunListResult{parts_->leadStore->storedRuns(monitorId)};
}

Result<Monitor> MonitorService::monitorRecord(const std::string& id) const {
    if (auto monitor = parts_->leadStore->monitor(id)) return std::move(*monitor);
    return NotFound::monitor(id);
}

std::int64_t MonitorService::monitorFeedCount(MonitorFeedMatch match) const {
    // No monitor id means all monitors. The two flags leave hidden posts out and count seen and
    // unseen ones alike.
    return parts_->leadStore->caughtPostCount(std::nullopt, match, false, false);
}

bool MonitorService::monitorRunClaimHeld(const std::string& monitorId) const {
    return parts_->monitorRunner.claimHeld(monitorId);
}

bool MonitorService::monitorRunClaimHeldHere(const std::string& monitorId) const {
    return parts_->monitorRunner.claimHeldHere(monitorId);
}

Result<void>
MonitorService::storeExportTo(const std::function<bool(std::string_view)>& write) const {
    return parts_->leadStore->exportJSON(write);
}

std::vector<std::filesystem::path> MonitorService::storeFiles() const {
    const LeadStore& store = *parts_->leadStore;
    const std::filesystem::path& database = store.filePath();
    // SQLite keeps its write-ahead log and shared memory beside the database under the full file
    // name plus a suffix, so "a.db" gives "a.db-wal" and "a.db-shm". The paths are listed without
    // checking that the files exist.
    return {database, database.string() + "-wal", database.string() + "-shm", store.fileLockPath(),
            store.exchangeFilePath()};
}

} // namespace quarry
