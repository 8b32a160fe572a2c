/*
 * Answers inbox pages, lookups of rows by id and CSV exports by joining lead entries from the
 * store with the contact reply index. Each read first asks the store for just the rows it needs;
 * when the store declines, it walks the whole LeadInboxBase through readInbox instead. Both routes
 * turn entries into rows through rowOf, so a lead reads the same whichever was taken. The reply
 * index is fetched once per call, before the store is read, and serves that whole answer.
 * leadExport is a thin wrapper that collects what leadExportTo writes.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Contact/ContactHistory.h"
#include "QuarryCore/Lead/LeadExportCSV.h"
#include "QuarryCore/Lead/LeadInboxRules.h"
#include "QuarryCore/Lead/OffsetCursor.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

// Absent and empty mean different things to callers: absent sets no tag condition, while the empty
// string is a condition that no lead meets.
std::optional<std::string> LeadService::normalizedTag(const std::optional<std::string>& tag) {
    if (!tag) return std::nullopt;
    auto normalized = LeadStore::normalizedTags({*tag});
    // A tag that keeps nothing ("%") matches no lead, never every one.
    if (normalized.empty()) return std::string();
    return normalized.front();
}

namespace {

// The entries `filter` lists, in its order, at most `wanted` of them.
std::vector<std::uint32_t> matchedEntries(const LeadInboxBase& base, const LeadInboxFilter& filter,
                                          const std::vector<bool>& postReplied, Timestamp now,
                                          std::size_t wanted) {
    // With a text search the state is ignored and the active rows come first.
    const bool searching = LeadInboxRules::searchText(filter).has_value();
    // Both tags are normalised here once, so the loop below does not repeat that work for each
    // entry.
    const auto prepared =
        LeadInboxRules::prepare(filter, searching, now, LeadService::normalizedTag(filter.tag),
                                LeadService::normalizedTag(filter.accountTag));
    std::vector<std::uint32_t> kept;
    auto keep = [&](bool activePass) {
        // The order holds indexes into base.entries, and postReplied is indexed the same way, so
        // `i` must be used unchanged for both.
        for (std::uint32_t i : base.order(filter.sort)) {
            if (kept.size() >= wanted) return;
            const LeadInboxEntry& e = base.entries[i];
            // While searching, each entry belongs to just one of the two passes, so none is listed
            // twice. Sorted entries A (archived), B (active), C (archived), D (active) come out as
            // B, D, A, C. Without a search the single pass skips nothing here.
            if (searching && e.lead->active() != activePass) continue;
            if (LeadInboxRules::matches(*e.lead, *e.account, postReplied[i], prepared))
                kept.push_back(i);
        }
    };
    keep(true);
    if (searching) keep(false);
    return kept;
}

// Both `e.lead` and `e.account` are dereferenced unchecked, so an entry must carry both. The
// values are given by position and have to follow the order LeadInboxRow expects.
LeadInboxRow rowOf(const LeadInboxEntry& e, const ContactReplyIndex& replies,
                   const LeadInboxPolicy& policy, Timestamp now) {
    return LeadInboxRow{*e.lead,
                        *e.account,
                        ContactHistory::replySummary(replies.contacts(), e.lead->accountId,
                                                     e.lead->postId, e.aliases,
                                                     policy.guardrailWindowSeconds(), now),
                        e.sourceMonitorNames,
                        LeadInboxRules::isFresh(e.postTime, now, policy),
                        e.activeStarredCount,
                        e.archivedStarredCount};
}

LeadInboxCounts countsOf(const LeadInboxBase& base, std::int64_t activeReplied,
                         const LeadInboxPolicy& policy, Timestamp now) {
    const auto& times = base.activePostTimes;
    // A binary search, which needs activePostTimes sorted so that all stale times come before the
    // fresh ones. With five times of which the last two are fresh, firstFresh is at index 3 and
    // the count below is 5 - 3 = 2.
    const auto firstFresh = std::partition_point(times.begin(), times.end(), [&](Timestamp t) {
        return !LeadInboxRules::isFresh(t, now, policy);
    });
    LeadInboxCounts counts{};
    counts.active = base.activeCount;
    counts.archived = base.archivedCount;
    counts.replied = activeReplied;
    // Derived by subtraction, so replied and unreplied add up to active; activeReplied must
    // therefore count active leads alone.
    counts.unreplied = base.activeCount - activeReplied;
    counts.freshToday = times.end() - firstFresh;
    return counts;
}

} // namespace

LeadInboxListResult LeadService::leadInbox(const LeadInboxFilter& filter, Timestamp now) const {
    return leadInboxWindow(filter, now, false).page;
}

LeadInboxWindow LeadService::leadInboxWindow(const LeadInboxFilter& filter, Timestamp now,
                                             bool countListed) const {
    const auto replies = parts_->contactStore->replyIndex();
    const LeadInboxPolicy policy = LeadInboxPolicy::current;
    const std::int64_t offset = OffsetCursor::offset(filter.cursor);
    // Rows are matched in list order only until one past the page is found: enough to page.
    const std::size_t wanted =
        countListed ? std::numeric_limits<std::size_t>::max()
                    : static_cast<std::size_t>(std::max<std::int64_t>(offset, 0)) +
                          static_cast<std::size_t>(std::max<std::int64_t>(filter.limit, 0)) + 1;

    LeadInboxWindow window;
    // An alias into `window`: filling `result` on either route fills the page that is returned.
    LeadInboxListResult& result = window.page;
    // A store that holds no copy yet reads only the page's rows and the kept counts.
    if (auto page = parts_->leadStore->inboxPage(filter, now, policy, replies, countListed)) {
        result.leads.reserve(page->entries.size());
        for (const auto& e : page->entries) result.leads.push_back(rowOf(e, *replies, policy, now));
        result.nextCursor = std::move(page->nextCursor);
        result.availableFilters = std::move(page->availableFilters);
        result.counts = LeadInboxCounts{.active = page->activeCount,
                                        .archived = page->archivedCount,
                                        .replied = page->activeReplied,
                                        .unreplied = page->activeCount - page->activeReplied,
                                        .freshToday = page->freshCount};
        window.listed = page->listed;
        return window;
    }
    // The callback fills `window` by reference and the function returns it straight afterwards, so
    // rows are built in full inside the callback rather than keeping pointers into `base`.
    parts_->leadStore->readInbox([&](const LeadInboxBase& base) {
        const auto& replyState = base.replies(replies);
        const auto kept = matchedEntries(base, filter, replyState.postReplied, now, wanted);
        // With offset 50 and limit 25 matching stops at 76 entries; the 76th is never shown and
        // only tells that another page follows.
        const auto page = OffsetCursor::page(kept.size(), offset, filter.limit);
        result.leads.reserve(page.count);
        for (auto k = page.begin; k < page.begin + page.count; ++k)
            result.leads.push_back(rowOf(base.entries[kept[k]], *replies, policy, now));
        result.nextCursor = page.nextCursor;
        result.availableFilters = base.availableFilters;
        result.counts = countsOf(base, replyState.activeReplied, policy, now);
        // Only a counting call matches without a bound; otherwise kept.size() stops at `wanted`
        // and is no total.
        if (countListed) window.listed = static_cast<std::int64_t>(kept.size());
    });
    return window;
}

std::vector<LeadInboxRow> LeadService::leadInboxRows(const std::vector<std::string>& ids,
                                                     Timestamp now) const {
    const auto replies = parts_->contactStore->replyIndex();
    std::vector<LeadInboxRow> rows;
    if (ids.empty()) return rows;
    // A store that holds no copy yet reads only these leads' rows, each once.
    std::vector<std::string> distinct;
    // The views point into `ids`, which outlives the set.
    std::set<std::string_view> seen;
    for (const auto& id : ids)
        if (seen.insert(id).second) distinct.push_back(id);
    if (auto page = parts_->leadStore->inboxLeads(distinct)) {
        rows.reserve(page->entries.size());
        // Rows are taken as the store gives them, so the order asked for rests on inboxLeads
        // keeping the order of `distinct`.
        for (const auto& e : page->entries)
            rows.push_back(rowOf(e, *replies, LeadInboxPolicy::current, now));
        return rows;
    }
    std::map<std::string_view, std::size_t> wanted;
    // emplace keeps the first position of a repeated id: for a, b, a the map holds a at 0 and b at
    // 1, slot 2 stays empty and is dropped below, as is the slot of an unknown id.
    for (std::size_t k = 0; k < ids.size(); ++k) wanted.emplace(ids[k], k);
    std::vector<std::optional<LeadInboxRow>> found(ids.size());
    parts_->leadStore->readInbox([&](const LeadInboxBase& base) {
        for (const auto& e : base.entries)
            if (auto it = wanted.find(e.lead->id); it != wanted.end())
                found[it->second] = rowOf(e, *replies, LeadInboxPolicy::current, now);
    });
    rows.reserve(ids.size());
    for (auto& row : found)
        if (row) rows.push_back(std::move(*row));
    return rows;
}

LeadExportResult LeadService::leadExport(const LeadExportRequest& request, Timestamp now) const {
    std::string content;
    const auto count = leadExportTo(
        request, now,
        [&](std::string_view piece) {
            content.append(piece);
            return true;
        },
        [&] {
            // Drops the rows already collected, since the full text that follows would otherwise
            // repeat them.
            content.clear();
            return true;
        });
    // Neither callback above ever returns false, so the count is always present here.
    return {LeadExportFormat::csv, count.value_or(0), "text/csv", std::move(content)};
}

std::optional<std::int64_t>
LeadService::leadExportTo(const LeadExportRequest& request, Timestamp now,
                          const std::function<bool(std::string_view)>& write,
                          const std::function<bool()>& startOver) const {
    // Rows are written in pieces of about this many bytes.
    constexpr std::size_t pieceSize = 1 << 16;
    const auto replies = parts_->contactStore->replyIndex();
    const LeadInboxPolicy policy = LeadInboxPolicy::current;
    std::string piece;
    LeadExportCSV::appendHeader(piece);
    std::int64_t count = 0;
    // Set by the first flush, so startOver is called only when the writer has been handed
    // something to drop.
    bool wrote = false;
    bool refused = false;
    auto flush = [&] {
        wrote = true;
        refused = !write(piece);
        piece.clear();
        return !refused;
    };
    const bool streamed =
        parts_->leadStore->inboxEach(request.filter, now, replies, [&](const LeadInboxEntry& e) {
            LeadExportCSV::appendRow(piece, rowOf(e, *replies, policy, now));
            ++count;
            // Returning false stops the walk. A piece is flushed only after a whole row is
            // appended, so it can exceed pieceSize by part of a row but never splits one.
            return piece.size() < pieceSize || flush();
        });
    // Tested before `streamed`, because a walk stopped by the writer must not be taken for a store
    // that cannot stream.
    if (refused) return std::nullopt;
    if (!streamed) {
        // The store read whole: the rows are all held, as they are for a store that has a copy.
        if (wrote && !startOver()) return std::nullopt;
        const auto page = leadInbox(request.filter, now);
        // Assignment, not appending: it discards the header and rows still buffered from the
        // broken walk, and the count is likewise replaced.
        piece = LeadExportCSV::render(page.leads);
        count = static_cast<std::int64_t>(page.leads.size());
    }
    // Sends the remainder, which is at least the header when no lead matched, and may be empty
    // when the last row had just triggered a flush.
    if (!flush()) return std::nullopt;
    return count;
}

} // namespace quarry
