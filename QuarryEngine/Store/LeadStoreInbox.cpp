// The lead inbox's view of the store: built once per payload, so that an inbox read of an
// unchanged file only filters and pages.

#include <algorithm>
#include <numeric>

#include "QuarryCore/Lead/LeadInboxRules.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"

namespace quarry {

namespace {

// How many leads of one account are active and archived.
struct StarredCounts {
    std::int64_t active = 0;
    std::int64_t archived = 0;
};

} // namespace

const std::vector<std::uint32_t>& LeadInboxBase::order(LeadInboxSort sort) const {
    auto found = orders_.find(sort);
    if (found != orders_.end()) return found->second;
    std::vector<std::uint32_t> positions(entries.size());
    std::iota(positions.begin(), positions.end(), 0u);
    std::stable_sort(positions.begin(), positions.end(), [&](std::uint32_t a, std::uint32_t b) {
        return LeadInboxRules::before(*entries[a].lead, *entries[b].lead, sort);
    });
    return orders_.emplace(sort, std::move(positions)).first->second;
}

const LeadInboxBase::ReplyState&
LeadInboxBase::replies(const std::shared_ptr<const ContactReplyIndex>& index) const {
    if (repliesFrom_ == index && repliesFrom_) return replies_;
    ReplyState state;
    state.postReplied.assign(entries.size(), false);
    if (index && !index->empty())
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const LeadInboxEntry& e = entries[i];
            if (!index->postReplied(e.lead->accountId, e.lead->postId, e.aliases)) continue;
            state.postReplied[i] = true;
            if (e.lead->active()) ++state.activeReplied;
        }
    repliesFrom_ = index;
    replies_ = std::move(state);
    return replies_;
}

std::unique_ptr<LeadInboxBase> LeadStore::makeInboxBaseLocked() {
    auto base = std::make_unique<LeadInboxBase>();
    std::map<std::string, std::string> monitorNames;
    // A hand-edited file may hold one id under two keys; the later key's name wins.
    for (const auto& [key, monitor] : payload_.monitors) monitorNames[monitor.id] = monitor.name;

    std::map<std::string, StarredCounts> starred;
    for (const auto& [key, lead] : payload_.leads)
        ++(lead.active() ? starred[lead.accountId].active : starred[lead.accountId].archived);

    std::map<std::string, const LeadAccount*> accountOf;
    base->entries.reserve(payload_.leads.size());
    for (const auto& [key, lead] : payload_.leads) {
        // An account often has several leads: each is found once.
        auto known = accountOf.find(lead.accountId);
        if (known == accountOf.end()) {
            const auto& materialized =
                cachedAccountLocked(canonicalAccountIdLocked(lead.accountId));
            const LeadAccount* found =
                materialized
                    ? &*materialized
                    : &base->standByAccounts
                           .emplace(lead.accountId,
                                    LeadAccount::standBy(lead.accountId, lead.sourcePost.handle))
                           .first->second;
            known = accountOf.emplace(lead.accountId, found).first;
        }
        const LeadAccount& account = *known->second;
        LeadInboxEntry entry{&lead, &account, LeadInboxRules::postTime(lead), {}, 0, 0, {}};
        for (const auto& id : lead.monitorIds)
            if (auto it = monitorNames.find(id); it != monitorNames.end())
                entry.sourceMonitorNames.push_back(it->second);
        const auto& counts = starred.at(lead.accountId);
        entry.activeStarredCount = counts.active;
        entry.archivedStarredCount = counts.archived;
        entry.aliases = account.handles();
        if (lead.active()) {
            ++base->activeCount;
            base->activePostTimes.push_back(entry.postTime);
        } else {
            ++base->archivedCount;
        }
        base->entries.push_back(std::move(entry));
    }
    std::sort(base->activePostTimes.begin(), base->activePostTimes.end());

    std::vector<std::pair<const HarvestedLead*, const LeadAccount*>> parts;
    parts.reserve(base->entries.size());
    for (const auto& e : base->entries) parts.emplace_back(e.lead, e.account);
    base->availableFilters = LeadInboxRules::availableFilters(parts, monitorNames);
    return base;
}

void LeadStore::readInbox(const std::function<void(const LeadInboxBase&)>& read) {
    std::lock_guard guard(lock_);
    refreshLocked();
    Derived& derived = derivedLocked();
    if (!derived.inbox) derived.inbox = makeInboxBaseLocked();
    read(*derived.inbox);
}

} // namespace quarry
