#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Post/CaughtPost.h"

namespace quarry {

// One digest line, made from a caught post.
struct LeadDigestLead {
    std::string postId;
    std::string handle;
    std::optional<std::string> displayName;
    std::string text;
    std::string url;
    std::optional<Timestamp> postedAt;
    // When a monitor first caught the post.
    Timestamp caughtAt;
    std::optional<std::int64_t> likes;
    std::optional<std::int64_t> replies;
    std::optional<std::int64_t> views;
    // Why the post is a lead: the source quote when there is one, else the match reason.
    std::optional<std::string> matchReason;

    // The line of a caught post. A source quote wins even when it is empty.
    static LeadDigestLead make(const CaughtPost& caught) {
        const TweetData& t = caught.post;
        return {t.postId,
                t.handle,
                t.displayName,
                t.text,
                t.url,
                t.postedAt,
                caught.firstCaughtAt,
                t.likes,
                t.replies,
                t.views,
                caught.sourceQuote ? caught.sourceQuote : caught.matchReason};
    }

    bool operator==(const LeadDigestLead&) const = default;
};
QY_RECORD(LeadDigestLead, postId, handle, displayName, text, url, postedAt, caughtAt, likes,
          replies, views, matchReason)

} // namespace quarry
