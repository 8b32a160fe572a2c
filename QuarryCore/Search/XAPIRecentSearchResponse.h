#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The counts X gives for one post.
struct XAPIMetrics {
    std::optional<std::int64_t> retweetCount;
    std::optional<std::int64_t> replyCount;
    std::optional<std::int64_t> likeCount;
    std::optional<std::int64_t> quoteCount;
    std::optional<std::int64_t> impressionCount;

    static constexpr std::string_view qyJSONKey(std::string_view field) {
        if (field == "retweetCount") return "retweet_count";
        if (field == "replyCount") return "reply_count";
        if (field == "likeCount") return "like_count";
        if (field == "quoteCount") return "quote_count";
        if (field == "impressionCount") return "impression_count";
        return field;
    }

    bool operator==(const XAPIMetrics&) const = default;
};
QY_RECORD(XAPIMetrics, retweetCount, replyCount, likeCount, quoteCount, impressionCount)

// A post another post refers to: "replied_to", "quoted" or "retweeted", and that post's id.
struct XAPIReferencedTweet {
    std::string type;
    std::string id;

    bool operator==(const XAPIReferencedTweet&) const = default;
};
QY_RECORD(XAPIReferencedTweet, type, id)

// One post of a recent-search answer.
struct XAPITweet {
    std::string id;
    std::string text;
    std::string authorId;
    // As X writes it; never parsed as a date.
    std::optional<std::string> createdAt;
    std::optional<std::string> conversationId;
    std::optional<std::string> inReplyToUserId;
    std::optional<std::vector<XAPIReferencedTweet>> referencedTweets;
    std::optional<XAPIMetrics> publicMetrics;

    // The id of the post this one answers, from its "replied_to" reference.
    std::optional<std::string> repliedToId() const {
        if (referencedTweets)
            for (const auto& reference : *referencedTweets)
                if (reference.type == "replied_to" && !reference.id.empty()) return reference.id;
        return std::nullopt;
    }

    static constexpr std::string_view qyJSONKey(std::string_view field) {
        if (field == "authorId") return "author_id";
        if (field == "createdAt") return "created_at";
        if (field == "conversationId") return "conversation_id";
        if (field == "inReplyToUserId") return "in_reply_to_user_id";
        if (field == "referencedTweets") return "referenced_tweets";
        if (field == "publicMetrics") return "public_metrics";
        return field;
    }

    bool operator==(const XAPITweet&) const = default;
};
QY_RECORD(XAPITweet, id, text, authorId, createdAt, conversationId, inReplyToUserId,
          referencedTweets, publicMetrics)

// An author expanded into the answer's includes.
struct XAPIUser {
    std::string id;
    std::string username;
    std::optional<std::string> name;
    std::optional<bool> verified;

    bool operator==(const XAPIUser&) const = default;
};
QY_RECORD(XAPIUser, id, username, name, verified)

struct XAPIIncludes {
    std::optional<std::vector<XAPIUser>> users;

    bool operator==(const XAPIIncludes&) const = default;
};
QY_RECORD(XAPIIncludes, users)

// The body of a successful recent search. Keys the client does not read ("meta", "errors",
// "edit_history_tweet_ids" ...) are ignored; a listed key of the wrong type fails the whole body.
struct XAPIRecentSearchResponse {
    std::optional<std::vector<XAPITweet>> data;
    std::optional<XAPIIncludes> includes;

    bool operator==(const XAPIRecentSearchResponse&) const = default;
};
QY_RECORD(XAPIRecentSearchResponse, data, includes)

} // namespace quarry
