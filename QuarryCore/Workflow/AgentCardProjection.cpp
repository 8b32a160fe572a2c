/*
 * Builds the card an agent sees for a caught post, and the short strings that go with it: a link,
 * a lead state label and a feed filter key. The card copies most stored fields as they are and
 * gets its quote and link from two helpers that fall back to other fields when the preferred one
 * is blank. Nothing is shared between calls.
 */
#include "QuarryCore/Workflow/AgentCardProjection.h"

#include "QuarryCore/Post/XPostLink.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

// A stored source quote wins and is not shortened; the length limit applies only to the fallback
// on the post text.
std::optional<std::string> quoteOf(const CaughtPost& post) {
    if (post.sourceQuote) {
        std::string q = Text::trimWhitespaceAndNewlines(*post.sourceQuote);
        if (!q.empty()) return q;
    }
    std::string t = Text::trimWhitespaceAndNewlines(post.post.text);
    if (t.empty()) return std::nullopt;
    // A text of 240 characters is kept whole, while one of 241 becomes its first 237 characters
    // plus a one-character ellipsis.
    if (Text::characterCount(t) > AgentCardProjection::kQuoteLimit)
        return Text::prefixCharacters(t, AgentCardProjection::kQuoteLimit - 3) + "\xE2\x80\xA6";
    return t;
}

} // namespace

AgentCard AgentCardProjection::card(const CaughtPost& post,
                                    const std::optional<std::string>& leadState,
                                    bool includeMonitorIds) {
    const TweetData& t = post.post;
    // The values are positional, so they must stay in the field order of AgentCard.
    return {post.id,
            t.handle,
            t.displayName,
            quoteOf(post),
            post.matchReason,
            post.relevance,
            canonicalURL(post),
            t.postedAt,
            post.firstCaughtAt,
            {t.views, t.likes, t.replies, t.reposts},
            !post.seen,
            post.starred,
            leadState,
            includeMonitorIds ? post.monitorIds : std::vector<std::string>{}};
}

std::string AgentCardProjection::canonicalURL(const CaughtPost& post) {
    std::string url = Text::trimWhitespaceAndNewlines(post.post.url);
    if (!url.empty()) return url;
    std::string handle = Text::trimWhitespaceAndNewlines(post.post.handle);
    // An empty handle or one made only of "@" has no link. Otherwise the signs are cut from both
    // ends: "@@ann@" gives "ann".
    std::size_t first = handle.find_first_not_of('@');
    if (first == std::string::npos) return {};
    handle = handle.substr(first, handle.find_last_not_of('@') - first + 1);
    return xPostPermalink(handle, post.id);
}

std::string AgentCardProjection::leadStateLabel(const std::optional<Timestamp>& archivedAt) {
    return archivedAt ? "archived" : "active";
}

std::string AgentCardProjection::feedFilterHash(const std::optional<std::string>& monitorId,
                                                MonitorFeedMatch match, MonitorFeedSort sort,
                                                bool unseenOnly, bool includeHidden) {
    std::string key = monitorId ? *monitorId : "all";
    // With no monitor and only unseenOnly set, the key starts with "all:" and ends with ":1:0".
    key.append(":").append(rawValue(match)).append(":").append(rawValue(sort));
    key.append(unseenOnly ? ":1" : ":0").append(includeHidden ? ":1" : ":0");
    return key;
}

} // namespace quarry
