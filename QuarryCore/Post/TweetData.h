#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Post/TweetMedia.h"

namespace quarry {

// One X post as the system stores, judges and shows it. Ids are decimal text; an absent count
// means none was reported, which is not zero.
struct TweetData {
    std::string postId;
    std::string url;
    std::optional<std::string> accountId;
    std::string handle;
    std::optional<std::string> displayName;
    std::optional<std::int64_t> authorFollowers;
    bool verified;
    std::string text;
    std::optional<Timestamp> postedAt;
    std::optional<std::int64_t> replies;
    std::optional<std::int64_t> reposts;
    std::optional<std::int64_t> likes;
    std::optional<std::int64_t> views;
    std::optional<std::int64_t> bookmarks;
    std::vector<TweetMedia> media;
    std::optional<std::string> inReplyToStatusId;
    std::optional<std::string> conversationId;
    std::optional<std::string> replyToHandle;

    // The post as given, with every "@" removed from the handle. Decoding keeps the handle as
    // stored, so only posts built here are normalised.
    static TweetData make(TweetData fields);

    // An empty id or handle still counts: the thread link is what makes a reply.
    bool isReply() const { return inReplyToStatusId.has_value() || replyToHandle.has_value(); }

    bool operator==(const TweetData&) const = default;
};
QY_RECORD(TweetData, postId, url, accountId, handle, displayName, authorFollowers, verified, text,
          postedAt, replies, reposts, likes, views, bookmarks, media, inReplyToStatusId,
          conversationId, replyToHandle)

} // namespace quarry
