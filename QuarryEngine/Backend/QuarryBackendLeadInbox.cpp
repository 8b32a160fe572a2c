/*
 * Answers inbox listings and exports. A listing turns the filter into prepared terms, walks the
 * store's inbox in the chosen order, collects the indexes of matching rows until the page is
 * covered, then builds full rows for that page and adds counts over the whole inbox. Reply state
 * is worked out from the contact store's index and joined by entry position. An export renders
 * such a page as CSV.
 */
#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "QuarryCore/Contact/ContactHistory.h"
#include "QuarryCore/Lead/LeadExportCSV.h"
#include "QuarryCore/Lead/LeadInboxRules.h"
#include "QuarryCore/Lead/OffsetCursor.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

// Runs a single tag through the store's own normalization, so that a filter is compared in that
// form. An absent tag, or one the normalization drops, gives nullopt.
std::optional<std::string> QuarryBackend::normalizedTag(const std::optional<std::string>& tag) {
    if (!tag) return std::nullopt;
    auto normalized = LeadStore::normalizedTags({*tag});
    if (normalized.empty()) return std::nullopt;
    return normalized.front();
}

bool QuarryBackend::matches(const LeadInboxRow& row, const LeadInboxFilter& filter,
                            bool ignoreState, Timestamp now) {
    return LeadInboxRules::matches(row, filter, ignoreState, now, normalizedTag(filter.tag),
                                   normalizedTag(filter.accountTag));
}

std::int64_t QuarryBackend::offsetCursor(const std::optional<std::string>& cursor) {
    return OffsetCursor::offset(cursor);
}

std::string QuarryBackend::leadCSV(const std::vector<LeadInboxRow>& rows) {
    return LeadExportCSV::render(rows);
}

LeadInboxListResult QuarryBackend::leadInbox(const LeadInboxFilter& filter, Timestamp now) const {
    const auto replies = parts_->contactStore->replyIndex();
    const LeadInboxPolicy policy = LeadInboxPolicy::current;
    // With a text search the state is ignored and the active rows come first.
    const bool searching = LeadInboxRules::searchText(filter).has_value();
    const auto prepared = LeadInboxRules::prepare(filter, searching, now, normalizedTag(filter.tag),
                                                  normalizedTag(filter.accountTag));
    // Offset and limit are clamped at zero before the casts below, since a negative value would
    // turn into a huge unsigned size. Offset 50 and limit 25 give wanted 76, and a 76th match
    // shows there is more beyond the page.
    const std::int64_t offset = offsetCursor(filter.cursor);
    // Rows are matched in list order only until one past the page is found: enough to page.
    const std::size_t wanted = static_cast<std::size_t>(std::max<std::int64_t>(offset, 0)) +
                               static_cast<std::size_t>(std::max<std::int64_t>(filter.limit, 0)) +
                               1;

    LeadInboxListResult result;
    parts_->leadStore->readInbox([&](const LeadInboxBase& base) {
        const auto& replyState = base.replies(replies);
        std::vector<std::uint32_t> kept;
        auto keep = [&](bool activePass) {
            for (std::uint32_t i : base.order(filter.sort)) {
                if (kept.size() >= wanted) return;
                const LeadInboxEntry& e = base.entries[i];
                // A search makes two passes over the same order, active rows and then the rest;
                // this test keeps a row from being taken twice.
                if (searching && e.lead->active() != activePass) continue;
                if (LeadInboxRules::matches(*e.lead, *e.account, replyState.postReplied[i],
                                            prepared))
                    kept.push_back(i);
            }
        };
        keep(true);
        if (searching) keep(false);

        const auto page = OffsetCursor::page(kept.size(), offset, filter.limit);
        result.leads.reserve(page.count);
        for (auto k = page.begin; k < page.begin + page.count; ++k) {
            const std::uint32_t i = kept[k];
            const LeadInboxEntry& e = base.entries[i];
            result.leads.push_back(LeadInboxRow{
                *e.lead, *e.account,
                ContactHistory::replySummary(replies->contacts(), e.lead->accountId, e.lead->postId,
                                             e.aliases, policy.guardrailWindowSeconds(), now),
                e.sourceMonitorNames, LeadInboxRules::isFresh(e.postTime, now, policy),
                e.activeStarredCount, e.archivedStarredCount});
        }
        result.nextCursor = page.nextCursor;
        result.availableFilters = base.availableFilters;

        const auto& times = base.activePostTimes;
        // The binary search needs the times ordered with the stale ones first. Of five times with
        // the first three stale, it stops at index 3 and freshToday becomes 2.
        const auto firstFresh = std::partition_point(times.begin(), times.end(), [&](Timestamp t) {
            return !LeadInboxRules::isFresh(t, now, policy);
        });
        // Taken from the base and not from the kept rows, so filter and paging leave them
        // unchanged: 40 active with 12 replied gives 28 unreplied.
        result.counts.active = base.activeCount;
        result.counts.archived = base.archivedCount;
        result.counts.replied = replyState.activeReplied;
        result.counts.unreplied = base.activeCount - replyState.activeReplied;
        result.counts.freshToday = times.end() - firstFresh;
    });
    return result;
}

LeadExportResult QuarryBackend::leadExport(const LeadExportRequest& request, Timestamp now) const {
    // The filter's own limit and cursor apply, so an export covers one page and its count is the
    // number of rows in that page.
    auto page = leadInbox(request.filter, now);
    return {LeadExportFormat::csv, static_cast<std::int64_t>(page.leads.size()), "text/csv",
            leadCSV(page.leads)};
}

} // namespace quarry
