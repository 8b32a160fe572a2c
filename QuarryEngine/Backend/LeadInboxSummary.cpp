/*
 * Sums up inbox rows in one pass each, for the filter choices and for the counters, leaving the
 * rules to LeadInboxRules.
 */
#include "QuarryEngine/Backend/LeadInboxSummary.h"

#include "QuarryCore/Lead/LeadInboxRules.h"

namespace quarry::LeadInboxSummary {

LeadInboxAvailableFilters availableFilters(const std::vector<LeadInboxRow>& rows,
                                           const std::map<std::string, std::string>& monitorNames) {
    // Points into `rows` instead of copying, so the pairs are valid only while `rows` is
    // unchanged.
    std::vector<std::pair<const HarvestedLead*, const LeadAccount*>> leads;
    leads.reserve(rows.size());
    for (const auto& row : rows) leads.emplace_back(&row.lead, &row.account);
    return LeadInboxRules::availableFilters(leads, monitorNames);
}

LeadInboxCounts counts(const std::vector<LeadInboxRow>& rows, const LeadInboxPolicy& policy,
                       Timestamp now) {
    LeadInboxCounts c{0, 0, 0, 0, 0};
    for (const auto& row : rows) {
        // Archived leads enter no other count, so active equals replied plus unreplied.
        if (!row.lead.active()) {
            ++c.archived;
            continue;
        }
        ++c.active;
        ++(row.reply.postReplied ? c.replied : c.unreplied);
        if (LeadInboxRules::isFresh(LeadInboxRules::postTime(row.lead), now, policy))
            ++c.freshToday;
    }
    return c;
}

} // namespace quarry::LeadInboxSummary
