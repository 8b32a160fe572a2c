#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Post/CaughtPost.h"

namespace quarry {

// The outcome of storing one caught post: the record as stored and what the write did.
struct CaughtPostUpsertResult {
    CaughtPost post;
    bool created = false;
    bool persisted = false;
    std::optional<std::string> errorMessage;
    std::optional<std::string> errorCode;

    bool operator==(const CaughtPostUpsertResult&) const = default;
};

} // namespace quarry
