#include "QuarryEngine/Backend/LeadInboxSummary.h"

#include <set>

#include "QuarryCore/Lead/LeadInboxRules.h"

namespace quarry::LeadInboxSummary {

LeadInboxAvailableFilters availableFilters(const std::vector<LeadInboxRow>& rows,
                                           const std::map<std::string, std::string>& monitorNames) {
    std::set<std::string> monitorIds, leadTags, accountTags;
    for (const auto& row : rows) {
        monitorIds.insert(row.lead.monitorIds.begin(), row.lead.monitorIds.end());
        leadTags.insert(row.lead.tags.begin(), row.lead.tags.end());
        accountTags.insert(row.account.tags.begin(), row.account.tags.end());
    }
    LeadInboxAvailableFilters out;
    for (const auto& id : monitorIds) {
        auto name = monitorNames.find(id);
        out.sourceMonitors.push_back({id, name == monitorNames.end() ? id : name->second});
    }
    out.leadTags.assign(leadTags.begin(), leadTags.end());
    out.accountTags.assign(accountTags.begin(), accountTags.end());
    return out;
}

LeadInboxCounts counts(const std::vector<LeadInboxRow>& rows, const LeadInboxPolicy& policy,
                       Timestamp now) {
    LeadInboxCounts c{0, 0, 0, 0, 0};
    for (const auto& row : rows) {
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

std::map<std::string, StarredCounts>
starredCountsByAccount(const std::vector<HarvestedLead>& leads) {
    std::map<std::string, StarredCounts> out;
    for (const auto& lead : leads)
        ++(lead.active() ? out[lead.accountId].active : out[lead.accountId].archived);
    return out;
}

} // namespace quarry::LeadInboxSummary
