#pragma once

#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Post/CaughtPost.h"

namespace quarry {

// The outcome of storing one caught post: the record as stored (as the catch made it when the
// write failed, the store then unchanged), whether it is new, and what the write did.
struct CaughtPostUpsertResult {
    CaughtPost post;
    bool created = false;
    // Success, or the store's error saying why nothing was stored.
    Result<void> written;

    bool persisted() const { return written.ok(); }
    bool operator==(const CaughtPostUpsertResult&) const = default;
};

} // namespace quarry
