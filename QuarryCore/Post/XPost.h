#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/fwd.hpp>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

namespace json {
struct PathFrame;
}

// One post as a search answer gives it. Model answers are unreliable in detail, so a post is
// read field by field and leniently: a field of the wrong kind reads as absent (or empty) and
// never stops the others. Counts stay text ("1.2K") until asked for as numbers.
struct XPost {
    std::optional<std::string> accountId;
    std::string handle;
    std::optional<std::string> displayName;
    std::optional<bool> verified;
    std::string text;
    std::optional<std::string> replies;
    std::optional<std::string> reposts;
    std::optional<std::string> likes;
    std::optional<std::string> views;
    std::optional<std::string> postedAt;
    std::optional<std::string> url;
    std::optional<std::string> inReplyToStatusId;
    std::optional<std::string> conversationId;
    std::optional<std::string> replyToHandle;

    // A count written as text: "1.2K", "3,400", "1.5m", "2B", "12.5". Absent for anything that
    // is not a count.
    static std::optional<std::int64_t> parseCount(const std::optional<std::string>& text);
    // A count field as text: strings unchanged, numbers cut toward zero to their decimal text,
    // anything else (or `value` null) absent.
    static std::optional<std::string> flexibleString(const boost::json::value* value);

    std::optional<std::int64_t> repliesCount() const { return parseCount(replies); }
    std::optional<std::int64_t> repostsCount() const { return parseCount(reposts); }
    std::optional<std::int64_t> likesCount() const { return parseCount(likes); }
    std::optional<std::int64_t> viewsCount() const { return parseCount(views); }

    // Hours from the posting time to `now`; negative for a post dated after `now`.
    std::optional<double> ageHours(Timestamp now) const;

    // Only a value that is not an object fails.
    static XPost qyDecodeJSON(const boost::json::value& value, const json::PathFrame* path);

    bool operator==(const XPost&) const = default;
};
QY_RECORD(XPost, accountId, handle, displayName, verified, text, replies, reposts, likes, views,
          postedAt, url, inReplyToStatusId, conversationId, replyToHandle)

} // namespace quarry
