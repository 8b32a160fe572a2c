/*
 * Answers three reads: one lead, one account, and a filtered page of accounts. The two detail
 * reads find their record first, return a not-found error when there is none, and then share one
 * helper that pairs the account's leads with their caught posts and reply state. The list has two
 * routes with the same matching, ordering and paging rules: the store builds only the rows a
 * callback picks, or, when that yields no usable result, the inbox and the accounts are read and
 * joined here. Reply state is worked out for the `now` the caller passes, so one answer is
 * consistent in time.
 */
#include <algorithm>
#include <set>

#include "QuarryCore/Contact/ContactHistory.h"
#include "QuarryCore/Error/NotFound.h"
#include "QuarryCore/Lead/LeadAccountListRules.h"
#include "QuarryCore/Lead/LeadInboxPolicy.h"
#include "QuarryCore/Lead/OffsetCursor.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

// Ids missing from the map are skipped, so the result can be shorter than `monitorIds` and its
// positions need not match: three ids of which two have names give two names.
std::vector<std::string> names(const std::vector<std::string>& monitorIds,
                               const std::map<std::string, std::string>& monitorNames) {
    std::vector<std::string> out;
    for (const auto& id : monitorIds)
        if (auto it = monitorNames.find(id); it != monitorNames.end()) out.push_back(it->second);
    return out;
}

// What the lead and account details share: the account's leads with their caught posts and
// reply state, and its caught posts that are not leads.
struct AccountDetail {
    std::vector<LeadAccountStarredPost> starred;
    std::vector<LeadAccountCaughtPost> others;
    // Holds the account's caught posts whether or not they are leads. Should the store return an
    // id twice, emplace keeps the first.
    std::map<std::string, CaughtPost> postsById;
};

// Works in two passes: the first builds an entry for each lead and collects the lead post ids, the
// second puts each remaining post into `others`. The second pass must come after the first has
// finished, or a post could land in both lists.
AccountDetail detail(LeadStore& store, ContactStore& contacts, const std::string& accountId,
                     const std::vector<std::string>& accountAliases,
                     const std::map<std::string, std::string>& monitorNames, Timestamp now) {
    AccountDetail out;
    const auto leads = store.leads(accountId);
    const auto posts = store.posts(accountId);
    for (const auto& post : posts) out.postsById.emplace(post.id, post);
    std::set<std::string> leadIds;
    const double window = LeadInboxPolicy::current.guardrailWindowSeconds();
    for (const auto& lead : leads) {
        leadIds.insert(lead.postId);
        // Stays empty when the store holds no caught post for the lead; the lead is listed all the
        // same. The post is copied, not moved, because `postsById` is still read by the caller.
        std::optional<CaughtPost> caught;
        if (auto it = out.postsById.find(lead.postId); it != out.postsById.end())
            caught = it->second;
        out.starred.push_back(
            {lead, std::move(caught),
             contacts.replySummary(lead.accountId, lead.postId, accountAliases, window, now),
             names(lead.monitorIds, monitorNames)});
    }
    for (const auto& post : posts)
        if (!leadIds.contains(post.id))
            out.others.push_back({post, names(post.monitorIds, monitorNames)});
    return out;
}

} // namespace

Result<LeadGetResult> LeadService::leadGet(const std::string& id, Timestamp now) const {
    LeadStore& store = *parts_->leadStore;
    ContactStore& contacts = *parts_->contactStore;
    auto lead = store.lead(id);
    if (!lead) return NotFound::lead(id);
    auto monitorNames = store.monitorNames();
    LeadAccount account =
        store.account(lead->accountId)
            .value_or(LeadAccount::standBy(lead->accountId, lead->sourcePost.handle));
    // Taken before `account` is moved into the result, and used for both the per-lead replies and
    // the reply state of the lead itself.
    const auto accountAliases = account.handles();
    auto d = detail(store, contacts, lead->accountId, accountAliases, monitorNames, now);

    LeadGetResult result;
    result.sourcePost = lead->sourcePost;
    if (auto it = d.postsById.find(lead->postId); it != d.postsById.end())
        result.sourceCaughtPost = it->second;
    result.starredPosts = std::move(d.starred);
    result.otherCaughtPosts = std::move(d.others);
    result.contacts = contacts.history(lead->accountId).contacts;
    result.reply = contacts.replySummary(lead->accountId, lead->postId, accountAliases,
                                         LeadInboxPolicy::current.guardrailWindowSeconds(), now);
    result.monitorNames = std::move(monitorNames);
    result.account = std::move(account);
    // Moved last, since the look-ups above still read the lead's account id and post id.
    result.lead = std::move(*lead);
    return result;
}

Result<LeadAccountGetResult> LeadService::leadAccountGet(const std::string& idOrHandle,
                                                         Timestamp now) const {
    LeadStore& store = *parts_->leadStore;
    ContactStore& contacts = *parts_->contactStore;
    auto account = store.account(idOrHandle);
    if (!account) return NotFound::leadAccount(idOrHandle);
    auto monitorNames = store.monitorNames();
    const auto accountAliases = account->handles();
    auto d = detail(store, contacts, account->id, accountAliases, monitorNames, now);

    LeadAccountGetResult result;
    // The conditional picks the target list by the lead's state before push_back moves the entry.
    // Each list keeps the order the leads had in `d.starred`.
    for (auto& entry : d.starred)
        (entry.lead.active() ? result.activeLeads : result.archivedLeads)
            .push_back(std::move(entry));
    result.otherCaughtPosts = std::move(d.others);
    result.contacts = contacts.history(account->id).contacts;
    // No post id is passed here, so the reply state is asked for the account, where leadGet asks
    // for one lead's post.
    result.reply = contacts.replySummary(account->id, std::nullopt, accountAliases,
                                         LeadInboxPolicy::current.guardrailWindowSeconds(), now);
    result.monitorNames = std::move(monitorNames);
    result.account = std::move(*account);
    return result;
}

LeadAccountListResult LeadService::leadAccountList(const LeadAccountListFilter& filter,
                                                   Timestamp now) const {
    LeadStore& store = *parts_->leadStore;
    // One look at the contacts for every row, not one per account.
    const auto replies = parts_->contactStore->replyIndex();
    const double window = LeadInboxPolicy::current.guardrailWindowSeconds();

    // A store holding no copy yet orders the accounts by their kept rows and builds only the
    // page's.
    const auto tag = normalizedTag(filter.tag);
    // Filled inside the callback but declared outside it, because the rows and the page bounds are
    // needed again once the store has built the accounts.
    std::vector<LeadAccountListRow> chosen;
    OffsetCursor::Page chosenPage{};
    auto built = store.chosenAccountsInPlace([&](std::vector<LeadStore::AccountListEntry> entries) {
        std::map<std::string, std::optional<Timestamp>> latestStarred;
        // Makes the callback start afresh if it is run more than once, so that no row is listed
        // twice.
        chosen.clear();
        for (auto& e : entries) {
            auto reply = ContactHistory::replySummary(
                replies->contacts(), e.account.id, std::nullopt, e.account.handles(), window, now);
            // The account id and handles must be read before the row below takes the account by
            // move.
            latestStarred.emplace(e.account.id, e.latestStarredAt);
            LeadAccountListRow row{std::move(e.account), std::move(reply), e.activeLeads,
                                   e.archivedLeads};
            if (LeadAccountListRules::matches(row, filter, tag)) chosen.push_back(std::move(row));
        }
        // `at` finds a key for each row, since the loop above entered the id of every entry,
        // including those the filter dropped.
        LeadAccountListRules::order(chosen, filter.sort, [&](const LeadAccountListRow& row) {
            return latestStarred.at(row.account.id);
        });
        chosenPage =
            OffsetCursor::page(chosen.size(), OffsetCursor::offset(filter.cursor), filter.limit);
        // The ids go back in page order, and the accounts returned for them are paired with the
        // rows by position.
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < chosenPage.count; ++i)
            ids.push_back(chosen[chosenPage.begin + i].account.id);
        return ids;
    });
    // Rows and built accounts are matched by index alone, so a differing count cannot be used:
    // with 20 rows on the page and 19 accounts back, each account after the gap would sit on the
    // wrong row. In that case, or with no result, the full read below answers instead.
    if (built && built->size() == chosenPage.count) {
        LeadAccountListResult result;
        for (std::size_t i = 0; i < chosenPage.count; ++i) {
            LeadAccountListRow& row = chosen[chosenPage.begin + i];
            // Only the account is replaced by the built one; the reply state and lead counts
            // worked out in the callback stay on the row.
            row.account = std::move((*built)[i]);
            result.accounts.push_back(std::move(row));
        }
        result.nextCursor = chosenPage.nextCursor;
        return result;
    }

    // Per account id: its active and archived leads and its latest star time.
    struct LeadsOfAccount {
        std::int64_t active = 0;
        std::int64_t archived = 0;
        std::optional<Timestamp> latestStarredAt;
    };
    std::map<std::string, LeadsOfAccount> byAccount;
    store.readInbox([&](const LeadInboxBase& base) {
        for (const auto& e : base.entries) {
            const HarvestedLead& lead = *e.lead;
            // The first lead of an account creates its entry with zero counts and no star time.
            // Leads starred at 100, 300 and 200 then leave 300 as the latest.
            auto& entry = byAccount[lead.accountId];
            ++(lead.active() ? entry.active : entry.archived);
            if (!entry.latestStarredAt || *entry.latestStarredAt < lead.starredAt)
                entry.latestStarredAt = lead.starredAt;
        }
    });

    std::vector<LeadAccountListRow> rows;
    for (auto& account : store.accounts()) {
        auto reply = ContactHistory::replySummary(replies->contacts(), account.id, std::nullopt,
                                                  account.handles(), window, now);
        const auto it = byAccount.find(account.id);
        // An account with no lead in the inbox is still a row, with zero active and zero archived
        // leads.
        const LeadsOfAccount counts = it == byAccount.end() ? LeadsOfAccount{} : it->second;
        LeadAccountListRow row{std::move(account), std::move(reply), counts.active,
                               counts.archived};
        if (LeadAccountListRules::matches(row, filter, tag)) rows.push_back(std::move(row));
    }
    LeadAccountListRules::order(rows, filter.sort, [&](const LeadAccountListRow& row) {
        // An account that lists no starred posts is ordered as having no star time, even if the
        // inbox pass found leads under its id.
        if (row.account.starredPostIds.empty()) return std::optional<Timestamp>{};
        auto found = byAccount.find(row.account.id);
        return found == byAccount.end() ? std::optional<Timestamp>{}
                                        : found->second.latestStarredAt;
    });

    const auto page =
        OffsetCursor::page(rows.size(), OffsetCursor::offset(filter.cursor), filter.limit);
    LeadAccountListResult result;
    // Moves only the page's rows out of the full list. The iterators are valid only while begin
    // plus count stays within `rows.size()`, the size the page was cut from.
    result.accounts.assign(std::make_move_iterator(rows.begin() + page.begin),
                           std::make_move_iterator(rows.begin() + page.begin + page.count));
    result.nextCursor = page.nextCursor;
    return result;
}

} // namespace quarry
