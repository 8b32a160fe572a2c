// Accounts: the memory of one post author, built on every request from the caught posts, the
// leads and the stored overlay.

#include <algorithm>
#include <set>
#include <string_view>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"

namespace quarry {

using leadstore::newestPostFirst;
using leadstore::sortedUnique;

namespace {

// Equal catch times fall back to the id, so posts caught in one batch under a single time still
// list in a fixed order.
bool oldestCaughtFirst(const CaughtPost* a, const CaughtPost* b) {
    if (a->firstCaughtAt != b->firstCaughtAt) return a->firstCaughtAt < b->firstCaughtAt;
    return a->id < b->id;
}

} // namespace

// Built on first use and kept in the derived state. The lists hold raw pointers to records inside
// payload_, so the index is good only while those records stay where they are, and a caller must
// not hold on to it across a change of the payload.
const LeadStore::AccountIndex& LeadStore::accountIndexLocked() {
    Derived& derived = derivedLocked();
    if (derived.accounts) return *derived.accounts;
    auto index = std::make_unique<AccountIndex>();
    for (const auto& [key, post] : payload_.caughtPosts) {
        // The account is worked out from the post each time: an author id wins, and the handle
        // stands in without one. A post with id "42" and handle "@Ann" falls under "42"; without
        // the id it falls under "ann".
        std::string account = accountId(post.post);
        ++index->postCount[account];
        index->postsByAccount[account].push_back(&post);
    }
    // The lists were filled in the map's own order, not by catch time. posts() hands these lists
    // out as they stand, so this sort sets the order its callers see.
    for (auto& [account, posts] : index->postsByAccount)
        std::stable_sort(posts.begin(), posts.end(), oldestCaughtFirst);
    // Leads are grouped by the account id they carry, taken as stored, so an account may have
    // leads here and no caught posts at all.
    for (const auto& [key, lead] : payload_.leads)
        index->leadsByAccount[lead.accountId].push_back(&lead);
    // Stored only once complete, so an exception on the way leaves no half-filled index behind for
    // the next call.
    derived.accounts = std::move(index);
    return *derived.accounts;
}

// Keeps an absent account too, so a repeated miss is not worked out again. The result refers to
// the entry inside the cache, and accounts() keeps pointers to such entries, so entries must not
// move when others are added.
const std::optional<LeadAccount>& LeadStore::cachedAccountLocked(const std::string& accountId) {
    auto& cache = derivedLocked().materializedAccounts;
    auto found = cache.find(accountId);
    // The arguments of emplace are evaluated before it looks for the key, so without the lookup
    // above every call would rebuild the account.
    if (found == cache.end())
        found = cache.emplace(accountId, materializeAccountLocked(accountId)).first;
    return found->second;
}

// Takes an id that is already canonical and gathers what the three sources hold for it, each of
// which may be missing. It bypasses the account cache, which lets changeAccountOverlay build its
// answer straight from the payload after a write.
std::optional<LeadAccount> LeadStore::materializeAccountLocked(const std::string& k) {
    const AccountIndex& index = accountIndexLocked();
    // Empty lists that live as long as the program give the references below something to bind to
    // when the account has no entry, without copying the lists that do exist.
    static const std::vector<const CaughtPost*> noPosts;
    static const std::vector<const HarvestedLead*> noLeads;
    auto postsIt = index.postsByAccount.find(k);
    auto leadsIt = index.leadsByAccount.find(k);
    const auto& posts = postsIt == index.postsByAccount.end() ? noPosts : postsIt->second;
    const auto& leads = leadsIt == index.leadsByAccount.end() ? noLeads : leadsIt->second;
    auto overlayIt = payload_.accountOverlays.find(k);
    const AccountOverlay* overlay =
        overlayIt == payload_.accountOverlays.end() ? nullptr : &overlayIt->second;
    return leadstore::builtAccount(k, posts, leads, overlay);
}

// The one place where an account is put together, shared by the loaded store and the in-place
// reads so that both give the same answer. It touches no store state. The post list is taken by
// value because it is sorted here; its pointers must be valid and non-null, while a null overlay
// means that none is stored.
std::optional<LeadAccount> leadstore::builtAccount(const std::string& k,
                                                   std::vector<const CaughtPost*> posts,
                                                   const std::vector<const HarvestedLead*>& leads,
                                                   const AccountOverlay* overlay) {
    // An overlay alone is enough for an account to exist, so one with just tags or a note is still
    // built.
    if (posts.empty() && leads.empty() && !overlay) return std::nullopt;
    // Posts from the index are already in this order, but posts read from database rows come with
    // no order promised here. The caught ids below follow it.
    std::stable_sort(posts.begin(), posts.end(), oldestCaughtFirst);

    const CaughtPost* latestPost = nullptr;
    // The latest catch wins, and on equal times the greater id, so the choice does not depend on
    // the order of the list. Ids compare as text: at one time "9" beats "10".
    for (const CaughtPost* p : posts)
        if (!latestPost || p->lastCaughtAt > latestPost->lastCaughtAt ||
            (p->lastCaughtAt == latestPost->lastCaughtAt && p->id > latestPost->id))
            latestPost = p;
    const HarvestedLead* latestLead = nullptr;
    for (const HarvestedLead* l : leads)
        if (!latestLead || l->updatedAt > latestLead->updatedAt ||
            (l->updatedAt == latestLead->updatedAt && l->id > latestLead->id))
            latestLead = l;

    // Any caught post outranks any lead as the source of the handle, even a lead updated later. An
    // account known by its overlay alone shows its id.
    const std::string sourceHandle = latestPost   ? latestPost->post.handle
                                     : latestLead ? latestLead->sourcePost.handle
                                                  : k;
    const std::string current = LeadStore::normalizedHandle(sourceHandle);

    // The set sorts the handles and drops repeats, whichever source they come from.
    std::set<std::string> prior;
    if (overlay)
        for (const auto& h : overlay->priorHandles) prior.insert(LeadStore::normalizedHandle(h));
    // An account's posts nearly all carry one handle: each run of equal ones is normalised once.
    const std::string* lastRaw = nullptr;
    auto addPrior = [&](const std::string& raw) {
        // The pointer refers to a handle inside a post or lead, which outlives both loops, so
        // nothing is copied for the comparison. A handle that returns after a different one is
        // normalised again, and the set absorbs the repeat.
        if (lastRaw && *lastRaw == raw) return;
        lastRaw = &raw;
        // With "bea" as the current handle, "Ann", "@ann" and "bea" leave just "ann" as a prior
        // one: the first two normalise alike and the third is current.
        if (auto h = LeadStore::normalizedHandle(raw); !h.empty() && h != current)
            prior.insert(std::move(h));
    };
    for (const CaughtPost* p : posts) addPrior(p->post.handle);
    for (const HarvestedLead* l : leads) addPrior(l->sourcePost.handle);

    std::optional<std::string> displayName;
    // A latest post without a display name does not end the search: the latest lead's name is
    // used, if there is a lead.
    if (latestPost && latestPost->post.displayName)
        displayName = latestPost->post.displayName;
    else if (latestLead)
        displayName = latestLead->sourcePost.displayName;

    std::optional<Timestamp> firstSurfaced, lastSurfaced;
    // The two ends come from different fields: the earliest first catch and the latest last catch
    // over all the posts, which may belong to two different posts.
    for (const CaughtPost* p : posts) {
        if (!firstSurfaced || p->firstCaughtAt < *firstSurfaced) firstSurfaced = p->firstCaughtAt;
        if (!lastSurfaced || p->lastCaughtAt > *lastSurfaced) lastSurfaced = p->lastCaughtAt;
    }
    // Without posts the latest starring time stands in for the last surfacing, and the first
    // surfacing stays absent. An account with an overlay alone has neither time.
    if (posts.empty())
        for (const HarvestedLead* l : leads)
            if (!lastSurfaced || l->starredAt > *lastSurfaced) lastSurfaced = l->starredAt;

    std::vector<std::string> caughtIds;
    for (const CaughtPost* p : posts) caughtIds.push_back(p->id);
    // Sorted as a copy of the pointers, since the caller's list is const and keeps its own order.
    std::vector<const HarvestedLead*> ordered(leads.begin(), leads.end());
    std::stable_sort(
        ordered.begin(), ordered.end(),
        [](const HarvestedLead* a, const HarvestedLead* b) { return newestPostFirst(*a, *b); });
    std::vector<std::string> starredIds, archivedIds;
    // One pass over the sorted leads splits them, so both lists keep the newest-first order. A
    // lead lands in exactly one of them, by whether it has an archiving time.
    for (const HarvestedLead* l : ordered)
        (l->archivedAt ? archivedIds : starredIds).push_back(l->postId);

    // The same few monitors recur on every post: each distinct id is kept once before the
    // trimming and sorting.
    std::set<std::string_view> distinctMonitors;
    for (const CaughtPost* p : posts)
        distinctMonitors.insert(p->monitorIds.begin(), p->monitorIds.end());
    for (const HarvestedLead* l : leads)
        distinctMonitors.insert(l->monitorIds.begin(), l->monitorIds.end());
    // The views point into the strings of the posts and leads; from here on the ids are owned
    // copies.
    const std::vector<std::string> monitorIds(distinctMonitors.begin(), distinctMonitors.end());

    // The handle is shown as it was written, "@Ann" and not "ann"; normalising only decides
    // whether it is usable. A handle of "@" normalises to nothing, and the id takes its place.
    return LeadAccount{
        .id = k,
        .handle = current.empty() ? k : sourceHandle,
        .priorHandles = std::vector<std::string>(prior.begin(), prior.end()),
        .displayName = displayName,
        .firstSurfacedAt = firstSurfaced,
        .lastSurfacedAt = lastSurfaced,
        .caughtPostIds = std::move(caughtIds),
        .starredPostIds = std::move(starredIds),
        .archivedLeadIds = std::move(archivedIds),
        .matchedMonitorIds = sortedUnique(monitorIds),
        .tags = overlay ? overlay->tags : std::vector<std::string>{},
        .notes = overlay ? overlay->notes : std::nullopt,
    };
}

// The union of all three sources, so an account with leads or an overlay but no posts is included.
// The set's order matters: canonicalAccountIdLocked gives a shared handle to the first id in it.
std::set<std::string> LeadStore::accountIdsLocked() {
    const AccountIndex& index = accountIndexLocked();
    std::set<std::string> known;
    for (const auto& [account, posts] : index.postsByAccount) known.insert(account);
    for (const auto& [account, leads] : index.leadsByAccount) known.insert(account);
    for (const auto& [account, overlay] : payload_.accountOverlays) known.insert(account);
    return known;
}

// Turns whatever the caller typed into the id the records are grouped under. "@Ann" becomes "ann";
// if no account has that id but account "42" has that handle, the answer is "42".
std::string LeadStore::canonicalAccountIdLocked(const std::string& idOrHandle) {
    const std::string key = normalizedAccountId(idOrHandle);
    const AccountIndex& index = accountIndexLocked();
    // An exact id comes before any handle, and it is answered without building the handle map,
    // which needs every account materialised.
    if (index.postsByAccount.contains(key) || index.leadsByAccount.contains(key) ||
        payload_.accountOverlays.contains(key))
        return key;
    Derived& derived = derivedLocked();
    if (!derived.accountByHandle) {
        // The first account in id order that has the handle, now or before, owns it.
        std::map<std::string, std::string> byHandle;
        for (const auto& account : accountIdsLocked()) {
            const auto& materialized = cachedAccountLocked(account);
            if (!materialized) continue;
            // emplace leaves a taken key alone, and that is what makes the first account the
            // owner. If "17" once was "ann" and "42" is "ann" now, "ann" leads to "17".
            byHandle.emplace(normalizedHandle(materialized->handle), account);
            for (const auto& h : materialized->priorHandles)
                byHandle.emplace(normalizedHandle(h), account);
        }
        derived.accountByHandle = std::move(byHandle);
    }
    // An unknown name comes back in its normalised form: reads then find nothing under it, while
    // an overlay change creates an account with that id.
    auto owner = derived.accountByHandle->find(key);
    return owner == derived.accountByHandle->end() ? key : owner->second;
}

std::optional<LeadAccount> LeadStore::account(const std::string& idOrHandle) {
    std::lock_guard guard(lock_);
    // A filled outer optional is a final answer even when the inner one is empty: the rows were
    // read and no such account exists. Only an empty outer one goes on to load the store.
    if (auto answered = accountInPlaceLocked(idOrHandle)) return std::move(*answered);
    refreshLocked();
    return cachedAccountLocked(canonicalAccountIdLocked(idOrHandle));
}

std::vector<LeadAccount> LeadStore::accounts() {
    std::lock_guard guard(lock_);
    refreshLocked();
    Derived& derived = derivedLocked();
    if (!derived.accountList) {
        // The kept list holds pointers into the account cache and no copies, so it must not
        // outlive the cached accounts it was built from.
        std::vector<const LeadAccount*> list;
        for (const auto& account : accountIdsLocked())
            if (const auto& materialized = cachedAccountLocked(account))
                list.push_back(&*materialized);
        // Latest surfaced first, accounts without a time at the end, then by id. Times of 50, none
        // and 70 list as 70, 50, none.
        std::stable_sort(list.begin(), list.end(), [](const LeadAccount* a, const LeadAccount* b) {
            if (a->lastSurfacedAt != b->lastSurfacedAt) {
                if (!a->lastSurfacedAt) return false;
                if (!b->lastSurfacedAt) return true;
                return *a->lastSurfacedAt > *b->lastSurfacedAt;
            }
            return a->id < b->id;
        });
        derived.accountList = std::move(list);
    }
    // Copied while the lock is held, so the caller's list stays good when the store changes later.
    std::vector<LeadAccount> out;
    out.reserve(derived.accountList->size());
    for (const LeadAccount* account : *derived.accountList) out.push_back(*account);
    return out;
}

// Without an account id this returns the posts of all accounts in one list, which takes the loaded
// store; just the posts of a single account can be answered in place.
std::vector<CaughtPost> LeadStore::posts(const std::optional<std::string>& accountId) {
    std::lock_guard guard(lock_);
    if (accountId)
        if (auto answered = accountPostsInPlaceLocked(*accountId)) return std::move(*answered);
    refreshLocked();
    std::vector<const CaughtPost*> chosen;
    if (accountId) {
        const std::string k = canonicalAccountIdLocked(*accountId);
        const AccountIndex& index = accountIndexLocked();
        // The pointers come already sorted from the index. An account without posts leaves the
        // list empty, which is no error.
        if (auto it = index.postsByAccount.find(k); it != index.postsByAccount.end())
            chosen = it->second;
    } else {
        for (const auto& [key, post] : payload_.caughtPosts) chosen.push_back(&post);
        std::stable_sort(chosen.begin(), chosen.end(), oldestCaughtFirst);
    }
    std::vector<CaughtPost> out;
    out.reserve(chosen.size());
    for (const CaughtPost* p : chosen) out.push_back(*p);
    return out;
}

// The name is resolved first, so a current or former handle finds the leads as well as the id
// does.
std::vector<HarvestedLead> LeadStore::leads(const std::string& accountId) {
    std::lock_guard guard(lock_);
    if (auto answered = accountLeadsInPlaceLocked(accountId)) return std::move(*answered);
    refreshLocked();
    const std::string k = canonicalAccountIdLocked(accountId);
    std::vector<HarvestedLead> out;
    for (const auto& [key, lead] : payload_.leads)
        if (lead.accountId == k) out.push_back(lead);
    std::stable_sort(out.begin(), out.end(), newestPostFirst);
    return out;
}

// Both ways of making the change run inside the write file lock, so reading the overlay, changing
// it and saving it form one step. `change` may run twice, once in place and once on the loaded
// store, so it must work from its inputs afresh and give the same result each time.
template <class Change>
Result<std::optional<LeadAccount>> LeadStore::changeAccountOverlay(const std::string& idOrHandle,
                                                                   Change change) {
    using Outcome = Result<std::optional<LeadAccount>>;
    return withWriteFileLock(
        [](const ErrorEnvelope& failure) -> Outcome { return failure; },
        [&]() -> Outcome {
            // A store holding no copy yet changes the overlay's row where it lies.
            if (auto done = changeAccountOverlayInPlaceLocked(idOrHandle, change))
                return std::move(*done);
            refreshLocked();
            const std::string k = canonicalAccountIdLocked(idOrHandle);
            // The change is made on a copy, so the payload stays untouched until the result is
            // known to differ.
            AccountOverlay overlay;
            auto it = payload_.accountOverlays.find(k);
            if (it != payload_.accountOverlays.end()) overlay = it->second;
            change(overlay);
            // An account without an overlay is compared with an empty one, so clearing a note that
            // was never there stores nothing.
            const bool unchanged = it != payload_.accountOverlays.end()
                                       ? overlay == it->second
                                       : overlay == AccountOverlay{};
            if (unchanged) return materializeAccountLocked(k);
            mutablePayloadLocked().accountOverlays.insert_or_assign(k, std::move(overlay));
            touched_.accounts.insert(k);
            QY_TRY(persistLocked());
            return materializeAccountLocked(k);
        });
}

// The given list replaces the stored tags as a whole; nothing is added to the old ones, and an
// empty list clears them.
Result<std::optional<LeadAccount>> LeadStore::setAccountTags(const std::string& idOrHandle,
                                                             const std::vector<std::string>& tags) {
    return changeAccountOverlay(
        idOrHandle, [&](AccountOverlay& overlay) { overlay.tags = normalizedTags(tags); });
}

Result<std::optional<LeadAccount>>
LeadStore::setAccountNote(const std::string& idOrHandle, const std::optional<std::string>& note) {
    return changeAccountOverlay(idOrHandle, [&](AccountOverlay& overlay) {
        // An absent note and one of nothing but white space both clear the stored note. The text
        // is made anew on each run, so moving it away below does not spoil a second run.
        std::string text = note ? Text::trimWhitespaceAndNewlines(*note) : std::string();
        if (text.empty())
            overlay.notes.reset();
        else
            overlay.notes = std::move(text);
    });
}

} // namespace quarry
