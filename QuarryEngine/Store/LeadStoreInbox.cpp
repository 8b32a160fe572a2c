// The lead inbox's view of the store: built once per payload, so that an inbox read of an
// unchanged file only filters and pages.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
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
    // A tag that keeps nothing ("%") matches no lead, never every one.
    if (normalized.empty()) return std::string();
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
                     const std::shared_ptr<const ContactReplyIndex>& replies, bool countListed) {
    std::lock_guard guard(lock_);
    if (firstLoadDone_) return std::nullopt;
    return inboxPageInPlaceLocked(filter, now, policy, replies, countListed);
}

namespace {

// Any row that cannot be read or any lead a reading of rows cannot place: the caller reads the
// inbox whole.
struct Unanswered {};

} // namespace

// The accounts of the leads an inbox reading of rows shows, each built once from its own rows
// and kept with its lead counts.
class LeadStore::InboxAccounts {
public:
    struct Account {
        std::optional<LeadAccount> built;
        std::int64_t active = 0;
        std::int64_t archived = 0;
    };

    explicit InboxAccounts(LeadStoreDatabase& database) : database_(database) {}

    const Account& of(const HarvestedLead& lead) {
        // The loaded store files a lead under its account's normalised id only when the two
        // agree; anything else is left to it.
        if (normalizedAccountId(lead.accountId) != lead.accountId) throw Unanswered{};
        auto found = accounts_.find(lead.accountId);
        if (found != accounts_.end()) return found->second;
        auto rows = database_.accountRows(lead.accountId);
        if (!rows.ok()) throw Unanswered{};
        // A walk over every lead keeps accounts of a bounded number of caught posts in all: one
        // dropped is built again when it is next met.
        if (keptPosts_ >= maxKeptPosts) {
            accounts_.clear();
            keptPosts_ = 0;
        }
        Account account;
        std::vector<const CaughtPost*> posts;
        for (const auto& p : rows.value().posts) posts.push_back(&p);
        std::vector<const HarvestedLead*> leads;
        for (const auto& l : rows.value().leads) {
            leads.push_back(&l);
            ++(l.active() ? account.active : account.archived);
        }
        const auto& overlay = rows.value().overlay;
        keptPosts_ += posts.size() + 1;
        account.built = leadstore::builtAccount(lead.accountId, std::move(posts), leads,
                                                overlay ? &*overlay : nullptr);
        return accounts_.emplace(lead.accountId, std::move(account)).first->second;
    }

    static LeadAccount shown(const HarvestedLead& lead, const Account& account) {
        return account.built ? *account.built
                             : LeadAccount::standBy(lead.accountId, lead.sourcePost.handle);
    }

    // Adds the lead to the page's entries, with its account, its monitors' names and where the
    // post-time orders place it.
    void add(LeadInboxPage& page, HarvestedLead lead, Timestamp orderTime,
             const std::map<std::string, std::string>& monitorNames) {
        const HarvestedLead& kept = page.leads.emplace_back(std::move(lead));
        const Account& account = of(kept);
        const LeadAccount& a = page.accounts.emplace_back(shown(kept, account));
        LeadInboxEntry entry{&kept,
                             &a,
                             LeadInboxRules::postTime(kept),
                             {},
                             account.active,
                             account.archived,
                             a.handles(),
                             orderTime};
        for (const auto& id : kept.monitorIds)
            if (auto it = monitorNames.find(id); it != monitorNames.end())
                entry.sourceMonitorNames.push_back(it->second);
        page.entries.push_back(std::move(entry));
    }

private:
    static constexpr std::size_t maxKeptPosts = 1 << 18;
    LeadStoreDatabase& database_;
    std::map<std::string, Account> accounts_;
    std::size_t keptPosts_ = 0;
};

namespace {

// Runs `read` over the database at `path` inside one read transaction; absent when it cannot
// be opened or read so.
template <class Read>
std::optional<LeadInboxPage> readInboxRows(const std::filesystem::path& path,
                                           std::chrono::milliseconds busyTimeout, Read read) {
    auto opened = LeadStoreDatabase::open(path, busyTimeout);
    if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
    LeadStoreDatabase& database = *opened.database;
    LeadStoreDatabase::Reading reading(database);
    if (!reading.begun()) return std::nullopt;
    auto monitors = database.monitorRecords();
    if (!monitors.ok()) return std::nullopt;
    std::map<std::string, std::string> monitorNames;
    // A hand-edited file may hold one id under two keys; the later key's name wins.
    for (const auto& [key, monitor] : monitors.value()) monitorNames[monitor.id] = monitor.name;
    try {
        return read(database, monitorNames);
    } catch (const Unanswered&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<LeadInboxPage> LeadStore::inboxLeads(const std::vector<std::string>& ids) {
    std::lock_guard guard(lock_);
    if (firstLoadDone_) return std::nullopt;
    return readInboxRows(
        filePath_, writeLockTimeout(),
        [&](LeadStoreDatabase& database, const std::map<std::string, std::string>& monitorNames)
            -> std::optional<LeadInboxPage> {
            LeadInboxPage page;
            InboxAccounts accounts(database);
            for (const auto& id : ids) {
                auto lead = database.leadRow(normalizedPostId(id));
                if (!lead.ok()) return std::nullopt;
                if (!lead.value()) continue;
                // A lead filed under another post's key is the whole copy's to place.
                if (lead.value()->id != id) throw Unanswered{};
                std::optional<Timestamp> caughtAt;
                if (!lead.value()->sourcePost.postedAt) {
                    auto caught = database.caughtPostRow(normalizedPostId(id));
                    if (!caught.ok()) return std::nullopt;
                    if (caught.value()) caughtAt = caught.value()->firstCaughtAt;
                }
                const Timestamp orderTime = LeadInboxRules::orderTime(*lead.value(), caughtAt);
                accounts.add(page, std::move(*lead.value()), orderTime, monitorNames);
            }
            return page;
        });
}

namespace {

using KeyedLead = LeadStoreDatabase::KeyedLead;

// The keys of the leads a contact replied to, with how many of them are active; absent when a
// row cannot be read.
template <class Accounts>
std::optional<std::set<std::string>>
repliedKeys(LeadStoreDatabase& database, Accounts& accounts,
            const std::shared_ptr<const ContactReplyIndex>& replies, std::int64_t& activeReplied) {
    std::set<std::string> replied;
    // Only the leads of posts a contact replied to can count as replied.
    if (replies && !replies->empty())
        for (const auto& postKey : replies->repliedPostKeys()) {
            auto leads = database.leadsOfPost(postKey);
            if (!leads.ok()) return std::nullopt;
            for (const KeyedLead& k : leads.value()) {
                const auto& account = accounts.of(k.lead);
                if (!replies->postReplied(k.lead.accountId, k.lead.postId,
                                          Accounts::shown(k.lead, account).handles()))
                    continue;
                replied.insert(k.key);
                if (k.lead.active()) ++activeReplied;
            }
        }
    return replied;
}

// Hands each lead `filter` lists to `visit`, in the list's order, one row read at a time, for
// as long as `visit` returns true.
template <class Accounts, class Visit>
void walkListed(LeadStoreDatabase& database, Accounts& accounts,
                const std::set<std::string>& replied, const LeadInboxFilter& filter, Timestamp now,
                Visit visit) {
    // With a text search the state is ignored and the active rows come first.
    const bool searching = LeadInboxRules::searchText(filter).has_value();
    const auto prepared = LeadInboxRules::prepare(filter, searching, now, normalizedTag(filter.tag),
                                                  normalizedTag(filter.accountTag));
    const bool needsAccount = prepared.normalizedAccountTag || prepared.loweredQuery;
    const LeadAccount noAccount;
    bool more = true;
    auto keepIfMatching = [&](KeyedLead&& k) {
        const bool postReplied = replied.contains(k.key);
        const bool matches =
            needsAccount
                ? LeadInboxRules::matches(k.lead, Accounts::shown(k.lead, accounts.of(k.lead)),
                                          postReplied, prepared)
                : LeadInboxRules::matches(k.lead, noAccount, postReplied, prepared);
        if (matches) more = visit(std::move(k));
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
        while (more) {
            auto next = nextOf(*rows);
            if (!next) break;
            keepIfMatching(std::move(*next));
        }
    };
    if (searching) {
        pass(true);
        if (more) pass(false);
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
        while (more && (a || b)) {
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
}

} // namespace

bool LeadStore::inboxEach(const LeadInboxFilter& filter, Timestamp now,
                          const std::shared_ptr<const ContactReplyIndex>& replies,
                          const std::function<bool(const LeadInboxEntry&)>& each) {
    std::lock_guard guard(lock_);
    if (firstLoadDone_) return false;
    auto read = [&](LeadStoreDatabase& database,
                    const std::map<std::string, std::string>& monitorNames)
        -> std::optional<LeadInboxPage> {
        InboxAccounts accounts(database);
        std::int64_t activeReplied = 0;
        const auto replied = repliedKeys(database, accounts, replies, activeReplied);
        if (!replied) return std::nullopt;
        const std::int64_t offset = std::max<std::int64_t>(OffsetCursor::offset(filter.cursor), 0);
        const std::int64_t room = std::max<std::int64_t>(filter.limit, 0);
        if (room == 0) return LeadInboxPage{};
        std::int64_t matched = 0;
        walkListed(database, accounts, *replied, filter, now, [&](KeyedLead&& k) {
            if (matched++ < offset) return true;
            // One lead at a time: nothing handed on is kept.
            LeadInboxPage one;
            accounts.add(one, std::move(k.lead), k.orderTime, monitorNames);
            return each(one.entries.front()) && matched - offset < room;
        });
        return LeadInboxPage{};
    };
    return readInboxRows(filePath_, writeLockTimeout(), read).has_value();
}

std::optional<LeadInboxPage> LeadStore::inboxPageInPlaceLocked(
    const LeadInboxFilter& filter, Timestamp now, const LeadInboxPolicy& policy,
    const std::shared_ptr<const ContactReplyIndex>& replies, bool countListed) {
    auto read = [&](LeadStoreDatabase& database,
                    const std::map<std::string, std::string>& monitorNames)
        -> std::optional<LeadInboxPage> {
        LeadInboxPage page;
        InboxAccounts accounts(database);
        const auto replied = repliedKeys(database, accounts, replies, page.activeReplied);
        if (!replied) return std::nullopt;

        const std::int64_t offset = std::max<std::int64_t>(OffsetCursor::offset(filter.cursor), 0);
        // One past the page, enough to page; a limit of "all" saturates.
        const std::int64_t room = std::max<std::int64_t>(filter.limit, 0);
        constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
        const std::int64_t wanted = room >= most - offset - 1 ? most : offset + room + 1;
        // The matches from the page's first on, enough to page; those before it and past it
        // are only counted, so that a page deep in the list holds no more than its own rows.
        std::vector<KeyedLead> kept;
        std::int64_t matched = 0;
        walkListed(database, accounts, *replied, filter, now, [&](KeyedLead&& k) {
            if (matched >= offset && matched < wanted) kept.push_back(std::move(k));
            ++matched;
            return countListed || matched < wanted;
        });

        const auto shown =
            OffsetCursor::page(static_cast<std::size_t>(matched), offset, filter.limit);
        page.nextCursor = shown.nextCursor;
        if (countListed) page.listed = matched;
        for (auto k = shown.begin; k < shown.begin + shown.count; ++k)
            accounts.add(page, std::move(kept[k - shown.begin].lead),
                         kept[k - shown.begin].orderTime, monitorNames);

        auto active = database.leadFacetCount("state", "active");
        auto archived = database.leadFacetCount("state", "archived");
        // Fresh while now less the post time is at most the window, to the microsecond.
        const auto window =
            static_cast<std::int64_t>(std::floor(policy.freshWindowSeconds() * 1e6));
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
    };
    return readInboxRows(filePath_, writeLockTimeout(), read);
}

} // namespace quarry
