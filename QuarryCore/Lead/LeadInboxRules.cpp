#include "QuarryCore/Lead/LeadInboxRules.h"

#include <algorithm>
#include <cstdint>

#include "QuarryCore/Text/Text.h"

namespace quarry::LeadInboxRules {
namespace {

std::int64_t elapsedMicros(Timestamp from, Timestamp to) {
    return to.microsecondsSince1970() - from.microsecondsSince1970();
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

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
    return static_cast<double>(elapsedMicros(postTime, now)) <= *bound * 1e6;
}

bool isFresh(Timestamp postTime, Timestamp now, const LeadInboxPolicy& policy) {
    return static_cast<double>(elapsedMicros(postTime, now)) <= policy.freshWindowSeconds() * 1e6;
}

std::optional<std::string> searchText(const LeadInboxFilter& filter) {
    if (!filter.query) return std::nullopt;
    std::string trimmed = Text::trimWhitespaceAndNewlines(*filter.query);
    if (trimmed.empty()) return std::nullopt;
    return Text::lowercased(trimmed);
}

bool matchesSearch(const LeadInboxRow& row, std::string_view loweredQuery) {
    const TweetData& post = row.lead.sourcePost;
    std::string haystack = post.handle;
    haystack += ' ';
    haystack += post.displayName.value_or("");
    haystack += ' ';
    haystack += row.account.handle;
    haystack += ' ';
    haystack += row.account.displayName.value_or("");
    haystack += ' ';
    haystack += post.text;
    return Text::lowercased(haystack).find(loweredQuery) != std::string::npos;
}

bool matches(const LeadInboxRow& row, const LeadInboxFilter& filter, bool ignoreState,
             Timestamp now, const std::optional<std::string>& normalizedTag,
             const std::optional<std::string>& normalizedAccountTag) {
    const HarvestedLead& lead = row.lead;
    if (!ignoreState) {
        if (filter.state == LeadInboxState::active && !lead.active()) return false;
        if (filter.state == LeadInboxState::archived && lead.active()) return false;
    }
    if (filter.reply == LeadReplyFilter::unreplied && row.reply.postReplied) return false;
    if (filter.reply == LeadReplyFilter::replied && !row.reply.postReplied) return false;
    if (filter.sourceMonitorId) {
        std::string id = Text::trimWhitespaceAndNewlines(*filter.sourceMonitorId);
        if (!id.empty() && !contains(lead.monitorIds, id)) return false;
    }
    if (normalizedTag && !contains(lead.tags, *normalizedTag)) return false;
    if (normalizedAccountTag && !contains(row.account.tags, *normalizedAccountTag)) return false;
    const Timestamp time = postTime(lead);
    if (!withinAge(filter.age, time, now)) return false;
    if (filter.postedAfter && time < *filter.postedAfter) return false;
    if (filter.postedBefore && time > *filter.postedBefore) return false;
    if (auto query = searchText(filter); query && !matchesSearch(row, *query)) return false;
    return true;
}

bool before(const LeadInboxRow& a, const LeadInboxRow& b, LeadInboxSort sort) {
    const Timestamp ta = postTime(a.lead), tb = postTime(b.lead);
    switch (sort) {
    case LeadInboxSort::newestPost:
        if (ta != tb) return ta > tb;
        break;
    case LeadInboxSort::newestStarred:
        if (a.lead.starredAt != b.lead.starredAt) return a.lead.starredAt > b.lead.starredAt;
        break;
    case LeadInboxSort::oldestPost:
        if (ta != tb) return ta < tb;
        break;
    case LeadInboxSort::views:
    case LeadInboxSort::replies:
    case LeadInboxSort::likes:
    case LeadInboxSort::reposts: {
        // An absent count ranks below zero.
        const std::int64_t ma = metric(a.lead.sourcePost, sort).value_or(-1);
        const std::int64_t mb = metric(b.lead.sourcePost, sort).value_or(-1);
        if (ma != mb) return ma > mb;
        if (ta != tb) return ta > tb;
        break;
    }
    }
    return a.lead.id < b.lead.id;
}

std::vector<LeadInboxRow> ordered(std::vector<LeadInboxRow> rows, LeadInboxSort sort,
                                  bool activeFirst) {
    auto less = [sort](const LeadInboxRow& a, const LeadInboxRow& b) { return before(a, b, sort); };
    if (activeFirst) {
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
