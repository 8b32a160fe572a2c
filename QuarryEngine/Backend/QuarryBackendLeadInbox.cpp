#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "QuarryCore/Lead/LeadExportCSV.h"
#include "QuarryCore/Lead/LeadInboxRules.h"
#include "QuarryCore/Lead/OffsetCursor.h"
#include "QuarryEngine/Backend/LeadInboxSummary.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

// The account the inbox shows when the store cannot build one from its memory.
LeadAccount standByAccount(const HarvestedLead& lead) {
    return LeadAccount::make(lead.accountId, lead.sourcePost.handle, {}, std::nullopt, std::nullopt,
                             std::nullopt, {}, {}, {}, {}, {}, std::nullopt);
}

// The order `LeadInboxRules::ordered` gives, over the rows in place: with a text search the
// active rows first, each part stable by the sort.
void orderInboxRows(std::vector<const LeadInboxRow*>& rows, LeadInboxSort sort, bool activeFirst) {
    auto less = [sort](const LeadInboxRow* a, const LeadInboxRow* b) {
        return LeadInboxRules::before(*a, *b, sort);
    };
    auto split = rows.end();
    if (activeFirst)
        split = std::stable_partition(rows.begin(), rows.end(),
                                      [](const LeadInboxRow* r) { return r->lead.active(); });
    std::stable_sort(rows.begin(), split, less);
    std::stable_sort(split, rows.end(), less);
}

std::vector<std::string> aliases(const LeadAccount& account) {
    std::vector<std::string> out{account.handle};
    out.insert(out.end(), account.priorHandles.begin(), account.priorHandles.end());
    return out;
}

} // namespace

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
    LeadStore& store = *parts_->leadStore;
    ContactStore& contacts = *parts_->contactStore;
    const auto monitorNames = store.monitorNames();
    auto leads = store.allLeads();
    const LeadInboxPolicy policy = LeadInboxPolicy::current;
    const auto starred = LeadInboxSummary::starredCountsByAccount(leads);

    // An account often has several leads: each is built once per inbox.
    std::map<std::string, LeadAccount> accounts;
    std::vector<LeadInboxRow> all;
    all.reserve(leads.size());
    for (auto& lead : leads) {
        auto known = accounts.find(lead.accountId);
        if (known == accounts.end())
            known = accounts
                        .emplace(lead.accountId,
                                 store.account(lead.accountId).value_or(standByAccount(lead)))
                        .first;
        const LeadAccount& account = known->second;
        LeadReplySummary reply = contacts.replySummary(
            lead.accountId, lead.postId, aliases(account), policy.guardrailWindowSeconds(), now);
        std::vector<std::string> names;
        for (const auto& id : lead.monitorIds)
            if (auto it = monitorNames.find(id); it != monitorNames.end())
                names.push_back(it->second);
        const auto& counts = starred.at(lead.accountId);
        const bool fresh = LeadInboxRules::isFresh(LeadInboxRules::postTime(lead), now, policy);
        all.push_back({std::move(lead), account, std::move(reply), std::move(names), fresh,
                       counts.active, counts.archived});
    }

    // Kept and ordered by reference; only the page's rows are copied out.
    const bool searching = LeadInboxRules::searchText(filter).has_value();
    const auto tag = normalizedTag(filter.tag);
    const auto accountTag = normalizedTag(filter.accountTag);
    std::vector<const LeadInboxRow*> kept;
    for (const auto& row : all)
        if (LeadInboxRules::matches(row, filter, searching, now, tag, accountTag))
            kept.push_back(&row);
    orderInboxRows(kept, filter.sort, searching);

    const auto page = OffsetCursor::page(kept.size(), offsetCursor(filter.cursor), filter.limit);
    LeadInboxListResult result;
    result.leads.reserve(static_cast<std::size_t>(page.count));
    for (auto i = page.begin; i < page.begin + page.count; ++i) result.leads.push_back(*kept[i]);
    result.availableFilters = LeadInboxSummary::availableFilters(all, monitorNames);
    result.counts = LeadInboxSummary::counts(all, policy, now);
    result.nextCursor = page.nextCursor;
    return result;
}

LeadExportResult QuarryBackend::leadExport(const LeadExportRequest& request, Timestamp now) const {
    auto page = leadInbox(request.filter, now);
    return {LeadExportFormat::csv, static_cast<std::int64_t>(page.leads.size()), "text/csv",
            leadCSV(page.leads)};
}

} // namespace quarry
