#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

QY_ENUM(TweetMediaKind, (image, "image"), (video, "video"))

// One media item of a post; identified by `id`.
struct TweetMedia {
    std::string id;
    TweetMediaKind kind;
    std::string url;
    std::optional<std::string> thumbnailURL;
    std::optional<std::string> altText;

    bool operator==(const TweetMedia&) const = default;
};
QY_RECORD(TweetMedia, id, kind, url, thumbnailURL, altText)

} // namespace quarry
