/*
 * Filters, searches and sorts the leads of the inbox, and collects the choices its filters can
 * offer. A filter is first prepared, which trims and lower-cases its text once, and each lead is
 * then checked against the prepared form. The overloads that take a row unpack it and hand over to
 * those that take its parts, so both give the same answer. Comparisons that end in a tie fall back
 * to the lead id. No state is kept between calls, and the current time is passed in by the caller.
 */
#include "QuarryCore/Lead/LeadInboxRules.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "QuarryCore/Text/Text.h"

namespace quarry::LeadInboxRules {
namespace {

// Negative when `from` is the later time, which is why a future post stays under an upper bound on
// age.
std::int64_t elapsedMicros(Timestamp from, Timestamp to) {
    return to.microsecondsSince1970() - from.microsecondsSince1970();
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// None means either that the post lacks the count or that the sort is not by a count.
std::optional<std::int64_t> metric(const TweetData& post, LeadInboxSort sort) {
    switch (sort) {
    case LeadInboxSort::views:
        return post.views;
    case LeadInboxSort::replies:
        return post.replies;
    case LeadInboxSort::likes:
        return post.likes;
    case LeadInboxSort::reposts:
        return post.reposts;
    default:
        return std::nullopt;
    }
}

} // namespace

Timestamp postTime(const HarvestedLead& lead) {
    return lead.sourcePost.postedAt.value_or(lead.starredAt);
}

bool withinAge(LeadAgeWindow window, Timestamp postTime, Timestamp now) {
    auto bound = seconds(window);
    if (!bound) return true;
    // The bound is inclusive: for last24h it is 86400 * 1e6 microseconds, and a post exactly that
    // old still passes.
    return static_cast<double>(elapsedMicros(postTime, now)) <= *bound * 1e6;
}

bool isFresh(Timestamp postTime, Timestamp now, const LeadInboxPolicy& policy) {
    // With a window of 0 days only a post dated at or after `now` is fresh.
    return static_cast<double>(elapsedMicros(postTime, now)) <= policy.freshWindowSeconds() * 1e6;
}

std::optional<std::string> searchText(const LeadInboxFilter& filter) {
    if (!filter.query) return std::nullopt;
    std::string trimmed = Text::trimWhitespaceAndNewlines(*filter.query);
    if (trimmed.empty()) return std::nullopt;
    return Text::lowercased(trimmed);
}

bool matchesSearch(const LeadInboxRow& row, std::string_view loweredQuery) {
    return matchesSearch(row.lead, row.account, loweredQuery);
}

bool matchesSearch(const HarvestedLead& lead, const LeadAccount& account,
                   std::string_view loweredQuery) {
    const TweetData& post = lead.sourcePost;
    // The blanks between the parts keep a query from matching across two of them: handle "ann" and
    // name "abe" give "ann abe", which does not contain "nab".
    std::string haystack = post.handle;
    haystack += ' ';
    haystack += post.displayName.value_or("");
    haystack += ' ';
    haystack += account.handle;
    haystack += ' ';
    haystack += account.displayName.value_or("");
    haystack += ' ';
    haystack += post.text;
    // An empty query would be found in every text; searchText returns none for a blank one, so the
    // filter skips this test.
    return Text::lowercased(haystack).find(loweredQuery) != std::string::npos;
}

PreparedFilter prepare(const LeadInboxFilter& filter, bool ignoreState, Timestamp now,
                       const std::optional<std::string>& normalizedTag,
                       const std::optional<std::string>& normalizedAccountTag) {
    // The result holds a reference to `filter`, so the caller's filter must outlive it; the
    // strings are held by value. The initialisers follow the field order of PreparedFilter.
    PreparedFilter prepared{filter,        ignoreState,          now,
                            normalizedTag, normalizedAccountTag, searchText(filter),
                            std::nullopt};
    if (filter.sourceMonitorId) {
        std::string id = Text::trimWhitespaceAndNewlines(*filter.sourceMonitorId);
        // A blank id counts as no monitor filter, not as an id to look for.
        if (!id.empty()) prepared.sourceMonitorId = std::move(id);
    }
    return prepared;
}

bool matches(const LeadInboxRow& row, const LeadInboxFilter& filter, bool ignoreState,
             Timestamp now, const std::optional<std::string>& normalizedTag,
             const std::optional<std::string>& normalizedAccountTag) {
    // Prepares the filter anew on each call; a loop over many rows saves that work by preparing
    // once and calling the other overload.
    return matches(row.lead, row.account, row.reply.postReplied,
                   prepare(filter, ignoreState, now, normalizedTag, normalizedAccountTag));
}

bool matches(const HarvestedLead& lead, const LeadAccount& account, bool postReplied,
             const PreparedFilter& prepared) {
    const LeadInboxFilter& filter = prepared.filter;
    // With ignoreState set, active and archived leads pass alike; the remaining tests still apply.
    if (!prepared.ignoreState) {
        if (filter.state == LeadInboxState::active && !lead.active()) return false;
        if (filter.state == LeadInboxState::archived && lead.active()) return false;
    }
    if (filter.reply == LeadReplyFilter::unreplied && postReplied) return false;
    if (filter.reply == LeadReplyFilter::replied && !postReplied) return false;
    if (prepared.sourceMonitorId && !contains(lead.monitorIds, *prepared.sourceMonitorId))
        return false;
    if (prepared.normalizedTag && !contains(lead.tags, *prepared.normalizedTag)) return false;
    if (prepared.normalizedAccountTag && !contains(account.tags, *prepared.normalizedAccountTag))
        return false;
    // The age and date tests use the post time with the star time as fallback, even for a lead
    // that the list places by its caught time. A lead exactly on postedAfter or postedBefore
    // passes.
    const Timestamp time = postTime(lead);
    if (!withinAge(filter.age, time, prepared.now)) return false;
    if (filter.postedAfter && time < *filter.postedAfter) return false;
    if (filter.postedBefore && time > *filter.postedBefore) return false;
    // The text search comes last because it builds and lower-cases a new string for each lead,
    // which the cheaper tests above often spare.
    if (prepared.loweredQuery && !matchesSearch(lead, account, *prepared.loweredQuery))
        return false;
    return true;
}

bool before(const LeadInboxRow& a, const LeadInboxRow& b, LeadInboxSort sort) {
    return before(a.lead, b.lead, sort);
}

bool before(const HarvestedLead& a, const HarvestedLead& b, LeadInboxSort sort) {
    // No caught time is known here, so the post time serves as the order time.
    return before(a, postTime(a), b, postTime(b), sort);
}

Timestamp orderTime(const HarvestedLead& lead, const std::optional<Timestamp>& caughtAt) {
    if (lead.sourcePost.postedAt) return *lead.sourcePost.postedAt;
    return caughtAt.value_or(lead.starredAt);
}

bool before(const HarvestedLead& a, Timestamp aOrderTime, const HarvestedLead& b,
            Timestamp bOrderTime, LeadInboxSort sort) {
    // Used only to break ties between equal counts; the post orders compare the order times passed
    // in.
    const Timestamp ta = postTime(a), tb = postTime(b);
    switch (sort) {
    case LeadInboxSort::newestPost:
        if (aOrderTime != bOrderTime) return aOrderTime > bOrderTime;
        break;
    case LeadInboxSort::newestStarred:
        if (a.starredAt != b.starredAt) return a.starredAt > b.starredAt;
        break;
    case LeadInboxSort::oldestPost:
        if (aOrderTime != bOrderTime) return aOrderTime < bOrderTime;
        break;
    case LeadInboxSort::views:
    case LeadInboxSort::replies:
    case LeadInboxSort::likes:
    case LeadInboxSort::reposts: {
        // An absent count ranks below zero.
        const std::int64_t ma = metric(a.sourcePost, sort).value_or(-1);
        const std::int64_t mb = metric(b.sourcePost, sort).value_or(-1);
        if (ma != mb) return ma > mb;
        // Of two leads with 10 views each, the one with the later post time goes first.
        if (ta != tb) return ta > tb;
        break;
    }
    }
    // Gives leads with distinct ids a fixed order even when all else is equal, whatever order they
    // arrived in.
    return a.id < b.id;
}

LeadInboxAvailableFilters
availableFilters(const std::vector<std::pair<const HarvestedLead*, const LeadAccount*>>& leads,
                 const std::map<std::string, std::string>& monitorNames) {
    std::set<std::string> monitorIds, leadTags, accountTags;
    // Both pointers of a pair must be non-null. The sets drop values repeated across leads and
    // keep the rest sorted for the copies below.
    for (const auto& [lead, account] : leads) {
        monitorIds.insert(lead->monitorIds.begin(), lead->monitorIds.end());
        leadTags.insert(lead->tags.begin(), lead->tags.end());
        accountTags.insert(account->tags.begin(), account->tags.end());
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

std::vector<LeadInboxRow> ordered(std::vector<LeadInboxRow> rows, LeadInboxSort sort,
                                  bool activeFirst) {
    // Compares whole rows, so a lead without a posted time is placed by its star time, not by a
    // caught time.
    auto less = [sort](const LeadInboxRow& a, const LeadInboxRow& b) { return before(a, b, sort); };
    if (activeFirst) {
        // The two parts are sorted separately: by views, an active lead with 5 stays ahead of an
        // archived one with 900.
        auto split = std::stable_partition(rows.begin(), rows.end(),
                                           [](const LeadInboxRow& r) { return r.lead.active(); });
        std::stable_sort(rows.begin(), split, less);
        std::stable_sort(split, rows.end(), less);
    } else {
        std::stable_sort(rows.begin(), rows.end(), less);
    }
    return rows;
}

} // namespace quarry::LeadInboxRules
