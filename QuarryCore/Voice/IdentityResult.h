#pragma once

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Voice/UserIdentity.h"

namespace quarry {

// The identity as stored after setting the user's handle.
struct IdentityResult {
    UserIdentity identity;

    bool operator==(const IdentityResult&) const = default;
};
QY_RECORD(IdentityResult, identity)

} // namespace quarry
