/*
 * Decides whether an account row passes a filter, and sorts rows for the list. The two functions
 * share no state: one judges a single row, the other rearranges a whole vector in place. Sorting
 * works out each row's key once, moves the row next to it, sorts the pairs and moves the rows
 * back, so no key is computed again during comparisons.
 */
#include "QuarryCore/Lead/LeadAccountListRules.h"

#include <algorithm>

#include "QuarryCore/Text/Text.h"

namespace quarry::LeadAccountListRules {

bool matches(const LeadAccountListRow& row, const LeadAccountListFilter& filter,
             const std::optional<std::string>& normalizedTag) {
    const auto& tags = row.account.tags;
    if (normalizedTag && std::find(tags.begin(), tags.end(), *normalizedTag) == tags.end())
        return false;
    // An unset flag filters nothing. Set to false it keeps only accounts without active leads: a
    // count of 0 passes false and fails true.
    if (filter.hasActiveLeads && (row.activeLeadCount > 0) != *filter.hasActiveLeads) return false;
    if (filter.reply == LeadReplyFilter::unreplied && row.reply.accountContactCount > 0)
        return false;
    if (filter.reply == LeadReplyFilter::replied && row.reply.accountContactCount == 0)
        return false;
    return true;
}

void order(std::vector<LeadAccountListRow>& rows, LeadAccountSort sort,
           const LatestStarredAt& latestStarredAt) {
    if (sort == LeadAccountSort::handle) {
        std::vector<std::pair<std::string, LeadAccountListRow>> keyed;
        keyed.reserve(rows.size());
        for (auto& row : rows)
            keyed.emplace_back(Text::lowercased(row.account.handle), std::move(row));
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = std::move(keyed[i].second);
        return;
    }
    auto timeOf = [&](const LeadAccountListRow& row) -> std::optional<Timestamp> {
        switch (sort) {
        case LeadAccountSort::lastSeen:
            return row.account.lastSurfacedAt;
        case LeadAccountSort::lastStarred:
            // Only an account with an active lead has a star time to sort by.
            if (row.activeLeadCount == 0) return std::nullopt;
            // With an empty function no row has a time, so the order falls back to the account id.
            return latestStarredAt ? latestStarredAt(row) : std::nullopt;
        case LeadAccountSort::lastReplied:
            return row.reply.accountLastContactedAt;
        case LeadAccountSort::handle:
            break;
        }
        return std::nullopt;
    };
    std::vector<std::pair<std::optional<Timestamp>, LeadAccountListRow>> keyed;
    keyed.reserve(rows.size());
    for (auto& row : rows) {
        // The key must be read before the next line moves the row away.
        auto time = timeOf(row);
        keyed.emplace_back(time, std::move(row));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) {
            // Reached only when the times differ, so at most one is missing here; two missing
            // times count as equal and go on to the id.
            if (!a.first) return false;
            if (!b.first) return true;
            return *a.first > *b.first;
        }
        return a.second.account.id < b.second.account.id;
    });
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = std::move(keyed[i].second);
}

} // namespace quarry::LeadAccountListRules
