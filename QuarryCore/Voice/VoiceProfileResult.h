#pragma once

#include <optional>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Voice/UserIdentity.h"
#include "QuarryCore/Voice/VoiceProfile.h"

namespace quarry {

// The stored identity and voice profile; either may be missing.
struct VoiceProfileResult {
    std::optional<UserIdentity> identity;
    std::optional<VoiceProfile> profile;

    bool operator==(const VoiceProfileResult&) const = default;
};
QY_RECORD(VoiceProfileResult, identity, profile)

} // namespace quarry
