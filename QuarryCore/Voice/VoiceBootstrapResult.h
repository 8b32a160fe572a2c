/*
 * Carries the outcome of a voice bootstrap as a success flag beside five optional parts. The type
 * does not tie the flag to the parts, so test each optional before reading it, whatever `success`
 * says.
 */
#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Voice/UserIdentity.h"
#include "QuarryCore/Voice/VoiceBootstrapGeneration.h"
#include "QuarryCore/Voice/VoiceProfile.h"

namespace quarry {

struct VoiceBootstrapResult {
    bool success;
    std::optional<UserIdentity> identity;
    std::optional<VoiceProfile> profile;
    std::optional<VoiceBootstrapGeneration> generation;
    std::optional<std::string> rawAnswer;
    std::optional<ErrorEnvelope> error;

    bool operator==(const VoiceBootstrapResult&) const = default;
};
QY_RECORD(VoiceBootstrapResult, success, identity, profile, generation, rawAnswer, error)

} // namespace quarry
