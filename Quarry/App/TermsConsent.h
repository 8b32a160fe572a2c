#pragma once

#include "Quarry/Platform/Clock.h"
#include "Quarry/Platform/UserDefaults.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// The user's acceptance of the product's terms, kept in the user defaults: which version they
// accepted and when. Any other version than the current one, or none, asks again.
struct TermsConsent {
    static constexpr const char* currentTermsVersion = "1.0.0";
    static constexpr const char* acceptedVersionKey = "quarry.terms.acceptedVersion";
    static constexpr const char* acceptedAtKey = "quarry.terms.acceptedAt";
    // Present with any value, the empty one included: the terms screen is skipped.
    static constexpr const char* skipVariable = "QUARRY_SKIP_TERMS";

    static bool needsTermsConsent(const UserDefaults& defaults);
    static void recordTermsAcceptance(UserDefaults& defaults, const Clock& clock);
    // Whether the app starts on the terms screen: not when the environment skips it, else when
    // consent is needed.
    static bool termsGate(const UserDefaults& defaults, const QuarryEnvironment& environment);
};

} // namespace quarry
