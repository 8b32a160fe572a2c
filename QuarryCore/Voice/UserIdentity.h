#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The user's own X account, whose public posts teach the system how the user writes.
struct UserIdentity {
    std::string handle;
    std::optional<std::string> displayName;
    bool verified;

    // Stores the handle without any "@" and lower-cased (no trimming); decoding keeps it as
    // written.
    static UserIdentity make(std::string_view handle, std::optional<std::string> displayName,
                             bool verified);

    bool operator==(const UserIdentity&) const = default;
};
QY_RECORD(UserIdentity, handle, displayName, verified)

} // namespace quarry
