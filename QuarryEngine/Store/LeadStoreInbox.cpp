// The lead inbox's view of the store: built once per payload, so that an inbox read of an
// unchanged file only filters and pages.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "QuarryCore/Lead/LeadInboxRules.h"
#include "QuarryCore/Lead/OffsetCursor.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"

namespace quarry {

namespace {

// How many leads of one account are active and archived.
struct StarredCounts {
    std::int64_t active = 0;
    std::int64_t archived = 0;
};

std::optional<std::string> normalizedTag(const std::optional<std::string>& tag) {
    if (!tag) return std::nullopt;
    auto normalized = LeadStore::normalizedTags({*tag});
    if (normalized.empty()) return std::nullopt;
    return normalized.front();
}

} // namespace

const std::vector<std::uint32_t>& LeadInboxBase::order(LeadInboxSort sort) const {
    auto found = orders_.find(sort);
    if (found != orders_.end()) return found->second;
    std::vector<std::uint32_t> positions(entries.size());
    std::iota(positions.begin(), positions.end(), 0u);
    std::stable_sort(positions.begin(), positions.end(), [&](std::uint32_t a, std::uint32_t b) {
        return LeadInboxRules::before(*entries[a].lead, entries[a].orderTime, *entries[b].lead,
                                      entries[b].orderTime, sort);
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
        LeadInboxEntry entry{&lead, &account, LeadInboxRules::postTime(lead), {}, 0, 0, {}, {}};
        for (const auto& id : lead.monitorIds)
            if (auto it = monitorNames.find(id); it != monitorNames.end())
                entry.sourceMonitorNames.push_back(it->second);
        const auto& counts = starred.at(lead.accountId);
        entry.activeStarredCount = counts.active;
        entry.archivedStarredCount = counts.archived;
        entry.aliases = account.handles();
        const auto caught = payload_.caughtPosts.find(key);
        entry.orderTime = LeadInboxRules::orderTime(
            lead, caught == payload_.caughtPosts.end()
                      ? std::nullopt
                      : std::optional<Timestamp>(caught->second.firstCaughtAt));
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

std::optional<LeadInboxPage>
LeadStore::inboxPage(const LeadInboxFilter& filter, Timestamp now, const LeadInboxPolicy& policy,
                     const std::shared_ptr<const ContactReplyIndex>& replies) {
    std::lock_guard guard(lock_);
    if (firstLoadDone_) return std::nullopt;
    return inboxPageInPlaceLocked(filter, now, policy, replies);
}

std::optional<LeadInboxPage>
LeadStore::inboxPageInPlaceLocked(const LeadInboxFilter& filter, Timestamp now,
                                  const LeadInboxPolicy& policy,
                                  const std::shared_ptr<const ContactReplyIndex>& replies) {
    using KeyedLead = LeadStoreDatabase::KeyedLead;
    auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
    if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
    LeadStoreDatabase& database = *opened.database;
    if (!database.beginRead().ok()) return std::nullopt;
    struct EndRead {
        LeadStoreDatabase& database;
        ~EndRead() { database.endRead(); }
    } endRead{database};
    // Any row that cannot be read or any lead this reading cannot place: read the inbox whole.
    struct Unanswered {};

    LeadInboxPage page;
    auto monitors = database.monitorRecords();
    if (!monitors.ok()) return std::nullopt;
    std::map<std::string, std::string> monitorNames;
    // A hand-edited file may hold one id under two keys; the later key's name wins.
    for (const auto& [key, monitor] : monitors.value()) monitorNames[monitor.id] = monitor.name;

    // Each account is built once, from its own rows; kept with its lead counts.
    struct Account {
        std::optional<LeadAccount> built;
        std::int64_t active = 0;
        std::int64_t archived = 0;
    };
    std::map<std::string, Account> accounts;
    auto accountOf = [&](const HarvestedLead& lead) -> const Account& {
        // The loaded store files a lead under its account's normalised id only when the two
        // agree; anything else is left to it.
        if (normalizedAccountId(lead.accountId) != lead.accountId) throw Unanswered{};
        auto found = accounts.find(lead.accountId);
        if (found != accounts.end()) return found->second;
        auto rows = database.accountRows(lead.accountId);
        if (!rows.ok()) throw Unanswered{};
        Account account;
        std::vector<const CaughtPost*> posts;
        for (const auto& p : rows.value().posts) posts.push_back(&p);
        std::vector<const HarvestedLead*> leads;
        for (const auto& l : rows.value().leads) {
            leads.push_back(&l);
            ++(l.active() ? account.active : account.archived);
        }
        const auto& overlay = rows.value().overlay;
        account.built =
            builtAccount(lead.accountId, std::move(posts), leads, overlay ? &*overlay : nullptr);
        return accounts.emplace(lead.accountId, std::move(account)).first->second;
    };
    auto shownAccount = [&](const HarvestedLead& lead, const Account& account) {
        return account.built ? *account.built
                             : LeadAccount::standBy(lead.accountId, lead.sourcePost.handle);
    };

    try {
        // Only the leads of posts a contact replied to can count as replied.
        std::set<std::string> replied;
        if (replies && !replies->empty())
            for (const auto& postKey : replies->repliedPostKeys()) {
                auto leads = database.leadsOfPost(postKey);
                if (!leads.ok()) return std::nullopt;
                for (const KeyedLead& k : leads.value()) {
                    const Account& account = accountOf(k.lead);
                    if (!replies->postReplied(k.lead.accountId, k.lead.postId,
                                              shownAccount(k.lead, account).handles()))
                        continue;
                    replied.insert(k.key);
                    if (k.lead.active()) ++page.activeReplied;
                }
            }

        const std::int64_t offset = OffsetCursor::offset(filter.cursor);
        const std::size_t wanted =
            static_cast<std::size_t>(std::max<std::int64_t>(offset, 0)) +
            static_cast<std::size_t>(std::max<std::int64_t>(filter.limit, 0)) + 1;
        // With a text search the state is ignored and the active rows come first.
        const bool searching = LeadInboxRules::searchText(filter).has_value();
        const auto prepared = LeadInboxRules::prepare(
            filter, searching, now, normalizedTag(filter.tag), normalizedTag(filter.accountTag));
        const bool needsAccount = prepared.normalizedAccountTag || prepared.loweredQuery;
        const LeadAccount noAccount;
        std::vector<KeyedLead> kept;
        auto keepIfMatching = [&](KeyedLead&& k) {
            const bool postReplied = replied.contains(k.key);
            bool matched = false;
            if (needsAccount) {
                const Account& account = accountOf(k.lead);
                matched = LeadInboxRules::matches(k.lead, shownAccount(k.lead, account),
                                                  postReplied, prepared);
            } else {
                matched = LeadInboxRules::matches(k.lead, noAccount, postReplied, prepared);
            }
            if (matched) kept.push_back(std::move(k));
        };
        auto nextOf = [&](LeadStoreDatabase::LeadRows& rows) {
            auto next = rows.next();
            if (!next.ok()) throw Unanswered{};
            return std::move(next).value();
        };
        auto rowsOf = [&](bool active) {
            auto rows = database.leadRows(filter.sort, active);
            if (!rows.ok()) throw Unanswered{};
            return std::move(rows).value();
        };
        auto pass = [&](bool active) {
            auto rows = rowsOf(active);
            while (kept.size() < wanted) {
                auto next = nextOf(*rows);
                if (!next) break;
                keepIfMatching(std::move(*next));
            }
        };
        if (searching) {
            pass(true);
            if (kept.size() < wanted) pass(false);
        } else if (filter.state == LeadInboxState::active) {
            pass(true);
        } else if (filter.state == LeadInboxState::archived) {
            pass(false);
        } else {
            // Both states in one order: the two lists merged, equal leads in key order.
            auto activeRows = rowsOf(true);
            auto archivedRows = rowsOf(false);
            auto a = nextOf(*activeRows);
            auto b = nextOf(*archivedRows);
            while (kept.size() < wanted && (a || b)) {
                bool takeA = !b;
                if (a && b)
                    takeA = LeadInboxRules::before(a->lead, a->orderTime, b->lead, b->orderTime,
                                                   filter.sort) ||
                            (!LeadInboxRules::before(b->lead, b->orderTime, a->lead, a->orderTime,
                                                     filter.sort) &&
                             a->key < b->key);
                auto& taken = takeA ? a : b;
                keepIfMatching(std::move(*taken));
                taken = nextOf(takeA ? *activeRows : *archivedRows);
            }
        }

        const auto shown = OffsetCursor::page(kept.size(), offset, filter.limit);
        page.nextCursor = shown.nextCursor;
        for (auto k = shown.begin; k < shown.begin + shown.count; ++k) {
            const HarvestedLead& lead = page.leads.emplace_back(std::move(kept[k].lead));
            const Account& account = accountOf(lead);
            const LeadAccount& a = page.accounts.emplace_back(shownAccount(lead, account));
            LeadInboxEntry entry{&lead,
                                 &a,
                                 LeadInboxRules::postTime(lead),
                                 {},
                                 account.active,
                                 account.archived,
                                 a.handles(),
                                 kept[k].orderTime};
            for (const auto& id : lead.monitorIds)
                if (auto it = monitorNames.find(id); it != monitorNames.end())
                    entry.sourceMonitorNames.push_back(it->second);
            page.entries.push_back(std::move(entry));
        }
    } catch (const Unanswered&) {
        return std::nullopt;
    }

    auto active = database.leadFacetCount("state", "active");
    auto archived = database.leadFacetCount("state", "archived");
    // Fresh while now less the post time is at most the window, to the microsecond.
    const auto window = static_cast<std::int64_t>(std::floor(policy.freshWindowSeconds() * 1e6));
    auto fresh = database.activeLeadsSince(now.microsecondsSince1970() - window);
    auto monitorIds = database.leadFacet("monitor");
    auto tags = database.leadFacet("tag");
    auto overlays = database.leadAccountOverlays();
    if (!active.ok() || !archived.ok() || !fresh.ok() || !monitorIds.ok() || !tags.ok() ||
        !overlays.ok())
        return std::nullopt;
    page.activeCount = active.value();
    page.archivedCount = archived.value();
    page.freshCount = fresh.value();
    for (const auto& id : monitorIds.value()) {
        auto name = monitorNames.find(id);
        page.availableFilters.sourceMonitors.push_back(
            {id, name == monitorNames.end() ? id : name->second});
    }
    page.availableFilters.leadTags = std::move(tags).value();
    std::set<std::string> accountTags;
    for (const auto& [account, overlay] : overlays.value())
        accountTags.insert(overlay.tags.begin(), overlay.tags.end());
    page.availableFilters.accountTags.assign(accountTags.begin(), accountTags.end());
    return page;
}

} // namespace quarry
